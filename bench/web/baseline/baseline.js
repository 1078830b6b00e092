// The peer that bench/web/web_bench.mjs holds the editor's page against: an 80 x 25 xterm.js
// terminal and an AudioWorklet that is silent until Enter, then plays a square wave until Space,
// with a counter redrawn 10 times a second meanwhile (as the editor redraws its counters). Its
// audio is paused after 3 s of quiet and started again by the pointer over the screen or a key,
// as the editor's page does. It exposes what the benchmark reads of the editor's page
// (window.kitAudio, window.kitTerminal).
'use strict';
(function () {
  const terminal = new Terminal({ cols: 80, rows: 25, fontSize: 16, scrollback: 0,
    cursorStyle: 'underline', cursorInactiveStyle: 'none' });
  terminal.open(document.getElementById('terminal'));
  terminal.write('\x1b[2;2HBaseline page\x1b[5;68HStopped\x1b[24;48HPress <Esc> for editor ' +
    'screen\x1b[25;1H');
  window.kitTerminal = terminal;
  const audio = { context: null, node: null, taps: [] };
  window.kitAudio = audio;
  let counter = null;
  let lastUse = 0;
  let sounding = false;
  function context() {
    if (audio.context === null) {
      audio.context = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
      audio.context.audioWorklet.addModule('baseline-worklet.js').then(() => {
        audio.node = new AudioWorkletNode(audio.context, 'bare-speaker',
          { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
        audio.node.port.onmessage = (event) => audio.taps.push(event.data);
        audio.node.connect(audio.context.destination);
      });
      setInterval(() => {
        if (!sounding && audio.context.state === 'running' && performance.now() - lastUse > 3000) {
          audio.context.suspend();
        }
      }, 1000);
    }
    if (audio.context.state !== 'running') audio.context.resume();
    return audio.context;
  }
  function use() {
    lastUse = performance.now();
    if (audio.context !== null && audio.context.state !== 'running') audio.context.resume();
  }
  document.getElementById('terminal').addEventListener('pointerover', use);
  document.addEventListener('keydown', use, true);
  terminal.onData((data) => {
    lastUse = performance.now();
    context();
    if (!audio.node) return;
    if (data === '\r' && !sounding) {
      sounding = true;
      audio.node.port.postMessage({ sound: true });
      terminal.write('\x1b[5;68HPlaying');
      let count = 0;
      counter = setInterval(() => terminal.write(`\x1b[6;3H${String(++count).padStart(10, '0')}`),
        100);
    } else if (data === ' ' && sounding) {
      sounding = false;
      audio.node.port.postMessage({ sound: false });
      clearInterval(counter);
      terminal.write('\x1b[5;68HStopped');
    }
  });
  document.body.dataset.state = 'ready';
})();
