// The microphone on the digitizer's port, asked for when the editor first reads it (a
// recording); a refusal is said, and the recording then stays silent. A context the page makes
// anew takes the microphone again.
import * as sound from './sound.js';
import { say } from './status.js';

let stream = null;

function problem(error) {
  if (error && (error.name === 'NotAllowedError' || error.name === 'SecurityError')) {
    return 'The microphone was refused: recordings stay silent. Allow the microphone for ' +
      'this page (the icon in the address bar) and reload.';
  }
  if (error && error.name === 'NotFoundError') {
    return 'There is no microphone: recordings stay silent.';
  }
  return 'The microphone could not start (' + (error ? error.message : 'unknown reason') +
    '): recordings stay silent.';
}

async function connect() {
  const context = sound.audioContext();
  await sound.workletsLoaded();
  const layout = sound.captureLayout();
  const node = new AudioWorkletNode(context, 'kit-capture',
    { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
  node.port.postMessage({ memory: HEAPU8.buffer, ring: layout.at, layout });
  context.createMediaStreamSource(stream).connect(node);
  // The worklet is pulled only while it leads somewhere; it writes silence.
  node.connect(context.destination);
  sound.state.microphone = 'on';
}

export function startMicrophone() {
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
    sound.state.microphone = 'refused';
    say(problem(null), true);
    return;
  }
  sound.state.microphone = 'asked';
  const wanted = { audio: { echoCancellation: false, noiseSuppression: false,
    autoGainControl: false, channelCount: 1 } };
  navigator.mediaDevices.getUserMedia(wanted).then((given) => {
    stream = given;
    sound.onNewContext(() => { connect(); });
    return connect();
  }).catch((error) => {
    sound.state.microphone = 'refused';
    say(problem(error), true);
  });
}
