// The speaker's audio worklet: plays the samples that the program's sound thread puts in the
// shared sound ring (host/web/web_rings.h), and wakes that thread whenever the ring runs low.
// It never blocks: a ring that runs dry plays silence for the rest of the quantum.
'use strict';

class KitSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.words = null;
    this.tapping = false;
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
    const low = words[3];
    if (held - count < low) {
      Atomics.add(words, 2, 1);
      Atomics.notify(words, 2);
    }
    if (this.tapping) this.port.postMessage({ frame: currentFrame, samples: out.slice() });
    return true;
  }
}

registerProcessor('kit-speaker', KitSpeaker);
