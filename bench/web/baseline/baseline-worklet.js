// The baseline's speaker: silence, or a 2 kHz square wave while told to sound; the quanta it
// plays are posted while tapped, as the editor's worklet posts them.
'use strict';
class BareSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.sounding = false;
    this.tapping = false;
    this.phase = 0;
    this.port.onmessage = (event) => {
      if ('sound' in event.data) this.sounding = event.data.sound;
      if ('tap' in event.data) this.tapping = event.data.tap;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    for (let i = 0; i < out.length; ++i) {
      out[i] = this.sounding ? ((this.phase++ % 24) < 12 ? 0.5 : -0.5) : 0;
    }
    if (this.tapping) this.port.postMessage({ frame: currentFrame, samples: out.slice(), count: out.length });
    return true;
  }
}
registerProcessor('bare-speaker', BareSpeaker);
