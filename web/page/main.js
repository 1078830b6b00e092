// The page around the editor: its screen and keys, its sound and microphone, the working folder
// with its picker, drop target, list and downloads, the voice drawn beside the screen, and the
// loading state. The editor itself (kestrune.js) runs in workers and calls into Module.kitPage.
import { addFiles } from './adding.js';
import { download } from './downloads.js';
import * as folder from './folder.js';
import * as folderView from './folder-view.js';
import { isolateThroughServiceWorker, missingFeature } from './isolation.js';
import { startMicrophone } from './microphone.js';
import * as sound from './sound.js';
import * as status from './status.js';
import { createTerminal, fitFont, setScreenReaderMode } from './terminal.js';
import { makeTouchKeys } from './touch-keys.js';
import * as waveform from './waveform.js';

const { say } = status;
const screenElement = document.getElementById('terminal');

// ---- Keys: the terminal's bytes into the program's key ring, or held until it is there.
let keys = null;
const heldKeys = [];
function sendKeys(bytes) {
  if (keys === null) {
    heldKeys.push(bytes);
    return;
  }
  const words = new Int32Array(HEAPU8.buffer, keys.at, 2);
  const written = Atomics.load(words, keys.written / 4) >>> 0;
  const taken = Atomics.load(words, keys.taken / 4) >>> 0;
  // A full ring drops the rest, as a PC drops keys typed into a full buffer.
  const room = keys.size - ((written - taken) >>> 0);
  const count = Math.min(room, bytes.length);
  for (let i = 0; i < count; ++i) {
    HEAPU8[keys.at + keys.bytes + ((written + i) >>> 0) % keys.size] = bytes[i];
  }
  Atomics.store(words, keys.written / 4, (written + count) | 0);
  Atomics.notify(words, keys.written / 4);
  // A program that rests between looks at the keyboard (its counters running) looks now.
  _kit_keys_arrived();
}
function keysTyped(bytes) {
  status.keyTyped();
  sound.keyTyped();
  sendKeys(bytes);
}

const controls = document.getElementById('file-input');
const { terminal, rowsDrawnAsChanged } = createTerminal(screenElement, keysTyped,
  () => controls.focus());
// Tests and users' own scripts read the screen and the sound from here.
window.kitTerminal = terminal;
window.kitPageState = { rowsDrawnAsChanged, waveform: waveform.drawn, view: null };
window.kitAudio = sound.state;

// The first signs of use start a paused sound again before the key comes.
screenElement.addEventListener('pointerover', sound.useNear);
screenElement.addEventListener('focusin', sound.useNear);
document.addEventListener('keydown', sound.useNear, true);

function fitScreen() {
  const side = document.getElementById('screen-side');
  fitFont(terminal, side.clientWidth - 8);
}
addEventListener('resize', fitScreen);

makeTouchKeys(document.getElementById('touch-keys'), keysTyped);

const screenReader = document.getElementById('screen-reader');
screenReader.checked = terminal.options.screenReaderMode;
screenReader.addEventListener('change', () => setScreenReaderMode(terminal, screenReader.checked));

// ---- The program's view: the voice drawn, the loaded file marked, and a question before a
// modified buffer is left.
let view = null;
function readView() {
  if (typeof _kit_program_view !== 'function') return null;
  view = JSON.parse(UTF8ToString(_kit_program_view()));
  window.kitPageState.view = view;
  if (view) folderView.markLoaded(view.file.split('/').pop());
  return view;
}
addEventListener('beforeunload', (event) => {
  if (document.body.dataset.state === 'ready' && readView() && view.modified) {
    event.preventDefault();
    event.returnValue = '';
  }
});

// ---- Files in.
function bufferBytes() {
  return view ? view.bufferSize : 0;
}
function afterAdding() {
  if (document.body.dataset.state === 'ready') terminal.focus();
}
controls.addEventListener('change', (event) => {
  addFiles(Array.from(event.target.files), bufferBytes()).finally(() => {
    event.target.value = '';
    afterAdding();
  });
});
// The outline stays while a drag is over any part of the page (its children each enter and
// leave).
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  event.preventDefault();
  ++dragDepth;
  document.body.classList.add('dragging');
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  addFiles(Array.from(event.dataTransfer.files), bufferBytes()).finally(afterAdding);
});

// ---- Files out: a save that has completed is kept and downloaded.
async function fileSaved(path) {
  if (!path.startsWith(folder.folder + '/')) return;
  const name = path.slice(folder.folder.length + 1);
  if (name.includes('/') || name.startsWith('.') || !folder.has(name)) return;
  download(name);
  if (await folder.keep(name)) say(`Saved ${name}; it was also downloaded.`);
}

function readyText() {
  return 'Ready. Click the screen and type; sound starts with the first key. Shift+Tab leaves ' +
    'the screen for the page\'s controls.';
}

// ---- The program.
window.Module = {
  kitPage: {
    writeToTerminal: (text) => terminal.write(text),
    ringsReady(layouts) {
      keys = layouts.keys;
      sound.ringsReady(layouts);
      for (const bytes of heldKeys.splice(0)) sendKeys(bytes);
      status.sayReady(readyText());
      document.body.dataset.state = 'ready';
      terminal.focus();
    },
    startMicrophone,
    fileSaved,
    viewChanged: () => waveform.viewChanged(readView),
    programEnded(code) {
      status.sayReady('');
      say(code === 0 ? 'The editor has ended (Esc).' :
        `The editor has ended with status ${code}.`, code !== 0);
      document.body.dataset.state = 'ended';
      document.getElementById('start-again').hidden = false;
    },
  },
  preRun: [() => {
    addRunDependency('kit-folder');
    folder.openFolder().finally(() => removeRunDependency('kit-folder'));
  }],
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
  onAbort: (what) => say('The editor stopped: ' + what, true),
};

document.getElementById('start-again').addEventListener('click', () => location.reload());
waveform.placeWaveform(document.getElementById('voice'), document.getElementById('voice-position'),
  640);
const voiceShown = document.getElementById('voice-shown');
voiceShown.addEventListener('change', () => waveform.showWaveform(voiceShown.checked, readView));
fitScreen();

const missing = missingFeature();
if (missing !== null) {
  if (!isolateThroughServiceWorker()) {
    say(missing, true);
    document.body.dataset.state = 'unsupported';
  }
} else {
  const program = document.createElement('script');
  program.src = 'kestrune.js';
  program.onerror = () => say('The editor could not be loaded.', true);
  document.body.appendChild(program);
}
