// The page's audio worklets. The speaker plays the samples that the program's sound thread puts
// in the shared sound ring (host/web/web_rings.h) and wakes that thread at the start of each of
// the browser's render bursts; the microphone's capture puts what it hears in the shared
// capture ring and wakes the program's capture thread. Neither ever blocks: a ring that runs
// dry plays silence for the rest of the quantum.
'use strict';

// The rings' layouts (host/web/web_rings.h) come from the page with the memory.
let sound = null;
// Quanta rendered one after another come within a millisecond; the next burst at least two
// later (5 to 10 ms on most systems).
const burstPauseMs = 2;
// The bursts whose largest sets how much the ring holds: a burst that was late and rendered
// two at once is forgotten after these.
const burstsRemembered = 32;
// After the page starts its audio again, the sound comes from the clock's lead until the sound
// thread makes it again: a ring short in these first bursts is no gap.
const burstsOfGrace = 4;
// A quantum with a sample beyond this (of 1) has sound in it.
const quietLevel = 64 / 32768;

class KitSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.words = null;
    this.tapping = false;
    this.flowing = false;
    this.lastQuantumAt = -Infinity;
    this.burstSamples = 0;
    this.bursts = new Array(burstsRemembered).fill(0);
    this.burstsSeen = 0;
    this.graceBursts = 0;
    this.aheadSeen = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.memory) {
        sound = message.layout;
        this.words = new Int32Array(message.memory, message.ring, sound.count);
        this.samples = new Int16Array(message.memory, message.ring + sound.samplesAt, sound.size);
      }
      // A test hears what was played, with the context's frame of its first sample.
      if ('tap' in message) this.tapping = message.tap;
    };
  }

  // At the first quantum of a burst: where it starts, the largest of the bursts remembered,
  // and a request to the sound thread.
  startBurst(taken) {
    const words = this.words;
    Atomics.store(words, sound.burstStart, taken | 0);
    this.bursts[this.burstsSeen++ % burstsRemembered] = this.burstSamples;
    this.burstSamples = 0;
    this.noteLargestBurst();
    if (this.graceBursts > 0) --this.graceBursts;
    Atomics.add(words, sound.requests, 1);
    Atomics.notify(words, sound.requests);
  }

  // After sound made ahead for a key: the quiet made before it is skipped (a burst's worth
  // stays), so that the key's sound plays in this burst.
  skipQuietBeforeAhead(written, taken) {
    const ahead = Atomics.load(this.words, sound.ahead);
    if (ahead === this.aheadSeen) return taken;
    this.aheadSeen = ahead;
    const held = (written - taken) >>> 0;
    const keep = Math.max(Atomics.load(this.words, sound.largestBurst), 128);
    let skip = 0;
    while (skip + keep < held) {
      const sample = this.samples[(taken + skip) % sound.size] / 32768;
      if (sample > quietLevel || sample < -quietLevel) break;
      ++skip;
    }
    return (taken + skip) >>> 0;
  }

  noteLargestBurst() {
    const largest = Math.max(this.burstSamples, ...this.bursts);
    if (largest !== Atomics.load(this.words, sound.largestBurst)) {
      Atomics.store(this.words, sound.largestBurst, largest);
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.words === null) return true;
    const words = this.words;
    if (Atomics.load(words, sound.resuming) !== 0) {
      Atomics.store(words, sound.resuming, 0);
      this.graceBursts = burstsOfGrace;
    }
    const written = Atomics.load(words, sound.written) >>> 0;
    let taken = Atomics.load(words, sound.taken) >>> 0;
    const now = Date.now();
    const newBurst = now - this.lastQuantumAt >= burstPauseMs;
    this.lastQuantumAt = now;
    if (newBurst) taken = this.skipQuietBeforeAhead(written, taken);
    const held = (written - taken) >>> 0;
    const count = Math.min(held, out.length);
    let loud = false;
    for (let i = 0; i < count; ++i) {
      const sample = this.samples[(taken + i) % sound.size] / 32768;
      out[i] = sample;
      if (sample > quietLevel || sample < -quietLevel) loud = true;
    }
    out.fill(0, count);
    if (newBurst) this.startBurst(taken);
    taken = (taken + count) >>> 0;
    Atomics.store(words, sound.taken, taken | 0);
    this.burstSamples += out.length;
    if (this.burstSamples > Atomics.load(words, sound.largestBurst)) this.noteLargestBurst();
    if (loud) Atomics.store(words, sound.soundingQuantum, Math.floor(currentFrame / 128) | 0);
    // A gap: the ring ran dry after sound had flowed (not at the start, nor at the end of a
    // sound, when the ring stays empty).
    if (count < out.length && this.flowing && this.graceBursts === 0) {
      Atomics.add(words, sound.gaps, 1);
    }
    this.flowing = count === out.length;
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
      const { memory, ring, layout } = event.data;
      this.layout = layout;
      this.words = new Int32Array(memory, ring, layout.count);
      this.samples = new Float32Array(memory, ring + layout.samplesAt, layout.size);
    };
  }

  process(inputs) {
    const input = inputs[0] && inputs[0][0];
    if (this.words === null || !input) return true;
    const { written: at, size } = this.layout;
    const written = Atomics.load(this.words, at) >>> 0;
    for (let i = 0; i < input.length; ++i) this.samples[(written + i) % size] = input[i];
    Atomics.store(this.words, at, (written + input.length) | 0);
    Atomics.notify(this.words, at);
    return true;
  }
}

registerProcessor('kit-capture', KitCapture);
