// The page's audio worklets. The speaker plays the samples that the program's sound thread puts
// in the shared sound ring (host/web/web_rings.h) and wakes that thread whenever the ring runs
// low; the microphone's capture puts what it hears in the shared capture ring and wakes the
// program's capture thread. Neither ever blocks: a ring that runs dry plays silence for the rest
// of the quantum.
'use strict';

class KitSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.words = null;
    this.tapping = false;
    this.flowing = false;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.memory) {
        this.words = new Int32Array(message.memory, message.ring, 5);
        this.samples = new Int16Array(message.memory, message.ring + 20, 8192);
        this.size = 8192;
      }
      // A test hears what was played, with the context's frame of its first sample.
      if ('tap' in message) this.tapping = message.tap;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.words === null) return true;
    const words = this.words;
    const written = Atomics.load(words, 0) >>> 0;
    let taken = Atomics.load(words, 1) >>> 0;
    const held = (written - taken) >>> 0;
    const count = Math.min(held, out.length);
    for (let i = 0; i < count; ++i) out[i] = this.samples[(taken + i) % this.size] / 32768;
    out.fill(0, count);
    taken = (taken + count) >>> 0;
    Atomics.store(words, 1, taken | 0);
    // A gap: the ring ran dry after sound had flowed (not at the start, nor at the end of a
    // sound, when the ring stays empty).
    if (count < out.length && this.flowing) Atomics.add(words, 4, 1);
    this.flowing = count === out.length;
    if (held - count < Atomics.load(words, 3)) {
      Atomics.add(words, 2, 1);
      Atomics.notify(words, 2);
    }
    // The tap tells how many of the quantum's samples came from the ring (the rest is a gap).
    if (this.tapping) this.port.postMessage({ frame: currentFrame, samples: out.slice(), count });
    return true;
  }
}

registerProcessor('kit-speaker', KitSpeaker);

class KitCapture extends AudioWorkletProcessor {
  constructor() {
    super();
    this.words = null;
    this.port.onmessage = (event) => {
      this.words = new Int32Array(event.data.memory, event.data.ring, 1);
      this.samples = new Float32Array(event.data.memory, event.data.ring + 4, 16384);
      this.size = 16384;
    };
  }

  process(inputs) {
    const input = inputs[0] && inputs[0][0];
    if (this.words === null || !input) return true;
    const written = Atomics.load(this.words, 0) >>> 0;
    for (let i = 0; i < input.length; ++i) this.samples[(written + i) % this.size] = input[i];
    Atomics.store(this.words, 0, (written + input.length) | 0);
    Atomics.notify(this.words, 0);
    return true;
  }
}

registerProcessor('kit-capture', KitCapture);
