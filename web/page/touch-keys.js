// A row of the editor's keys for a touch screen, whose keyboard has no function keys, Esc or
// Insert: each button types its key's sequence as the terminal would.
const keys = [
  ['Esc', '\x1b'], ['F1', '\x1bOP'], ['F2', '\x1bOQ'], ['F3', '\x1bOR'], ['F4', '\x1bOS'],
  ['F5', '\x1b[15~'], ['F6', '\x1b[17~'], ['F7', '\x1b[18~'], ['F8', '\x1b[19~'],
  ['F9', '\x1b[20~'], ['F10', '\x1b[21~'], ['Ins', '\x1b[2~'], ['Enter', '\r'], ['Tab', '\t'],
  ['Space', ' '], ['Home', '\x1b[H'], ['End', '\x1b[F'], ['PgUp', '\x1b[5~'],
  ['PgDn', '\x1b[6~'], ['←', '\x1b[D'], ['→', '\x1b[C'], ['↑', '\x1b[A'], ['↓', '\x1b[B'],
];
const encoder = new TextEncoder();

export function makeTouchKeys(row, typed) {
  row.replaceChildren(...keys.map(([label, sequence]) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.dataset.key = label;
    // The terminal keeps the focus, so that the touch keyboard stays up for letters and digits.
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('click', () => typed(encoder.encode(sequence)));
    return button;
  }));
}
