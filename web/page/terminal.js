// The editor's screen: an xterm.js terminal of 80 x 25 whose keys go into the program's key
// ring. Keys the browser would take for itself (F1 help, F3 find, F5 reload, F7 caret browsing)
// go to the editor while the screen has the focus; Shift+Tab, which the editor has no use for
// (Tab does what it does in a line), leaves the screen for the page's controls.
import { drawChangedRowsOnly } from './row-drawing.js';

const encoder = new TextEncoder();
// Font sizes the screen may take to fit the window; below the smallest the screen scrolls.
const largestFont = 16;
const smallestFont = 12;

export function createTerminal(element, typed, leave) {
  const terminal = new Terminal({
    cols: 80, rows: 25, fontSize: largestFont, cursorBlink: false, scrollback: 0,
    // The PC's text cursor is a line under the character; while the page has the focus
    // elsewhere none is drawn (a block there looked like a stray mark on every screen).
    cursorStyle: 'underline', cursorInactiveStyle: 'none',
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
    theme: { background: '#000000' },
    screenReaderMode: localStorage.getItem('kit-screen-reader') === '1',
  });
  terminal.open(element);
  const rowsDrawnAsChanged = drawChangedRowsOnly(terminal);
  terminal.onData((data) => typed(encoder.encode(data)));
  terminal.onBinary((data) => typed(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff)));
  terminal.attachCustomKeyEventHandler((event) => {
    if (event.type === 'keydown' && event.key === 'Tab' && event.shiftKey) {
      event.preventDefault();
      leave();
      return false;
    }
    if (event.type === 'keydown' && /^F([1-9]|1[0-2])$/.test(event.key)) event.preventDefault();
    return true;
  });
  return { terminal, rowsDrawnAsChanged };
}

// The largest font (12 to 16 pixels) at which the screen's 80 columns fit `width` pixels.
export function fitFont(terminal, width) {
  const screen = terminal.element.querySelector('.xterm-screen');
  const drawn = screen ? screen.getBoundingClientRect().width : 0;
  const perPixel = drawn > 0 ? drawn / 80 / terminal.options.fontSize : 0.6;
  const size = Math.max(smallestFont, Math.min(largestFont, Math.floor(width / (80 * perPixel))));
  if (size !== terminal.options.fontSize) terminal.options.fontSize = size;
}

export function setScreenReaderMode(terminal, on) {
  terminal.options.screenReaderMode = on;
  localStorage.setItem('kit-screen-reader', on ? '1' : '0');
}
