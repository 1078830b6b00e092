// The speaker's sound: an AudioWorklet that plays the program's sound ring, started by the
// first key as browsers require. While nothing has sounded, no key has been typed and the
// microphone has not been read for a while, the page pauses the audio (a running context wakes
// the browser's audio threads every few milliseconds, most of what an idle page costs); the
// first sign of use (the pointer over the screen, its focus, a key going down) starts it again
// so that the key's sound comes no later than while running. A context the browser stops by
// itself (interrupted, closed, a lost device) is started again, or made anew, by the next key,
// and the page says so meanwhile.
import { wordLayout } from './rings.js';
import { say } from './status.js';

const quietBeforePauseMs = 3000;
const pauseCheckMs = 1000;

let sound = null;         // the ring's layout, in words, once the program is there
let capture = null;
let audio = null;
let worklets = null;
let pausing = null;
let pausedByPage = false;
let lastUseAt = 0;
const restarts = [];      // what to do again on a context made anew (the microphone)

export const state = {
  context: null, node: null, taps: [], microphone: 'not asked',
  // The browser's largest render burst and the sound ring's gaps so far (for tests and
  // benchmarks).
  ring: () => {
    if (sound === null) return null;
    const words = soundWords();
    return { largestBurst: Atomics.load(words, sound.largestBurst),
      gaps: Atomics.load(words, sound.gaps) };
  },
};

function soundWords() {
  return new Int32Array(HEAPU8.buffer, sound.at, sound.count);
}

export function ringsReady(layouts) {
  sound = { ...wordLayout(layouts.sound, 'samples'), at: layouts.sound.at };
  capture = { ...wordLayout(layouts.capture, 'samples'), at: layouts.capture.at };
}

export function captureLayout() {
  return capture;
}

function stoppedByBrowser() {
  if (audio.state === 'closed') {
    // A closed context cannot run again: the next key makes a new one.
    audio = null;
    state.context = null;
    state.node = null;
    say('The browser closed the page\'s sound; the next key starts it again.', true);
  } else if (audio.state === 'interrupted' || (audio.state === 'suspended' && !pausedByPage)) {
    say('The browser interrupted the page\'s sound; the next key starts it again.', true);
  } else if (audio.state === 'running') {
    pausedByPage = false;
  }
}

function resume() {
  pausedByPage = false;
  // Before the key goes in: the sound it makes is kept for the worklet, not passed by.
  if (sound !== null) Atomics.store(soundWords(), sound.resuming, 1);
  const context = audio;
  const started = (pausing || Promise.resolve()).then(() => context.resume());
  started.catch((error) => say('The sound could not start again (' +
    (error.message || error) + '); the next key tries again.', true));
}

function pauseWhileQuiet() {
  if (audio === null || audio.state !== 'running' || pausing !== null || sound === null) return;
  const captureWords = new Int32Array(HEAPU8.buffer, capture.at, capture.count);
  const recording = Atomics.exchange(captureWords, capture.read, 0) !== 0;
  const quantum = Math.floor((audio.currentTime * audio.sampleRate) / 128);
  const sounded = Atomics.load(soundWords(), sound.soundingQuantum);
  const quietMs = ((quantum - sounded) * 128 * 1000) / audio.sampleRate;
  if (recording || quietMs < quietBeforePauseMs ||
      performance.now() - lastUseAt < quietBeforePauseMs) {
    return;
  }
  pausedByPage = true;
  const context = audio;
  pausing = context.suspend().catch(() => {}).finally(() => { pausing = null; });
}

function makeContext() {
  audio = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
  state.context = audio;
  audio.addEventListener('statechange', stoppedByBrowser);
  worklets = audio.audioWorklet.addModule('audio-worklet.js');
  const context = audio;
  worklets.then(() => {
    if (audio !== context) return;
    const node = new AudioWorkletNode(context, 'kit-speaker',
      { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
    node.port.postMessage({ memory: HEAPU8.buffer, ring: sound.at, layout: sound });
    node.port.onmessage = (event) => state.taps.push(event.data);
    node.connect(context.destination);
    state.node = node;
  }, (error) => say('The sound could not start: ' + error.message, true));
  for (const again of restarts) again();
}

// The running audio context, made or started again as needed; null before the program is
// there.
export function audioContext() {
  if (sound === null) return null;
  if (audio === null) {
    makeContext();
    if (!pauseWatch) pauseWatch = setInterval(pauseWhileQuiet, pauseCheckMs);
  }
  if (audio.state !== 'running' || pausing !== null) resume();
  return audio;
}
let pauseWatch = null;

export function workletsLoaded() {
  return worklets;
}

// A key typed: the sound starts (or goes on).
export function keyTyped() {
  lastUseAt = performance.now();
  audioContext();
}

// A sign that a key may come soon: a paused sound starts again now, so that it is running when
// the key's sound is made.
export function useNear() {
  if (audio === null || sound === null) return;
  lastUseAt = performance.now();
  if (audio.state !== 'running' && pausedByPage) resume();
}

// `again()` runs for each context made from now on (and is to run now for this one).
export function onNewContext(again) {
  restarts.push(again);
}
