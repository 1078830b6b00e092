// Comparing what the page made with what the native programs make: waveforms by their
// correlation once aligned, voice files by the share of their bits that agree once aligned.

// The part of `samples` from the first to the last that stands out of the silence.
export function trimSilence(samples, threshold) {
  let first = 0;
  while (first < samples.length && Math.abs(samples[first]) < threshold) ++first;
  let last = samples.length - 1;
  while (last > first && Math.abs(samples[last]) < threshold) --last;
  return samples.subarray(first, last + 1);
}

function correlationAt(a, b, lag, length) {
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < length; ++i) {
    const j = i + lag;
    if (j < 0 || j >= b.length) continue;
    ab += a[i] * b[j];
    aa += a[i] * a[i];
    bb += b[j] * b[j];
  }
  return aa > 0 && bb > 0 ? ab / Math.sqrt(aa * bb) : 0;
}

// The best correlation of `a` with `b` shifted by up to `maxLag` samples either way, over the
// length of `a`, with the lag that gave it.
export function bestCorrelation(a, b, maxLag) {
  let best = { correlation: -1, lag: 0 };
  for (let lag = -maxLag; lag <= maxLag; ++lag) {
    const correlation = correlationAt(a, b, lag, a.length);
    if (correlation > best.correlation) best = { correlation, lag };
  }
  return best;
}

// `samples` delayed by `fraction` of a sample (-0.5 to 0.5) through a windowed-sinc filter: two
// renderings of one speaker line differ by where their sample grid falls on model time.
export function delayed(samples, fraction) {
  const half = 16;
  const taps = [];
  for (let k = -half; k <= half; ++k) {
    const x = k - fraction;
    const sinc = x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
    const window = 0.5 + 0.5 * Math.cos((Math.PI * x) / (half + 1));
    taps.push(sinc * window);
  }
  const out = new Float64Array(samples.length);
  for (let i = 0; i < samples.length; ++i) {
    let sum = 0;
    for (let k = -half; k <= half; ++k) {
      const j = i - k;
      if (j >= 0 && j < samples.length) sum += taps[k + half] * samples[j];
    }
    out[i] = sum;
  }
  return out;
}

function sums(a, b, from, to, lag) {
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = from; i < to; ++i) {
    const j = i + lag;
    const y = j >= 0 && j < b.length ? b[j] : 0;
    ab += a[i] * y;
    aa += a[i] * a[i];
    bb += y * y;
  }
  return { ab, aa, bb };
}

// The correlation of `a` with `b` once aligned: to the sample and within it over the first
// 0.2 s, then block by block (0.1 s), each block at its best lag near the last one's, so that
// a quantum the browser's audio thread missed (128 samples of silence, after which the rest
// comes that much later) moves the alignment on instead of spoiling the whole comparison.
// Returns the correlation over all blocks, the starting lag and the number of blocks whose lag
// moved.
export function alignedCorrelation(a, b, maxLag, blockSamples = 4800, blockLag = 256) {
  const opening = a.subarray(0, Math.min(a.length, 9600));
  const { lag } = bestCorrelation(opening, b, maxLag);
  let fraction = 0;
  let bestOpening = -1;
  for (let step = -10; step <= 10; ++step) {
    const correlation = correlationAt(opening, delayed(b, step / 20), lag, opening.length);
    if (correlation > bestOpening) {
      bestOpening = correlation;
      fraction = step / 20;
    }
  }
  const shifted = delayed(b, fraction);
  let total = { ab: 0, aa: 0, bb: 0 };
  let blockStart = lag;
  let moves = 0;
  for (let from = 0; from < a.length; from += blockSamples) {
    const to = Math.min(a.length, from + blockSamples);
    let best = null;
    for (let candidate = blockStart - blockLag; candidate <= blockStart + blockLag; ++candidate) {
      const block = sums(a, shifted, from, to, candidate);
      const score = block.aa > 0 && block.bb > 0 ? block.ab / Math.sqrt(block.aa * block.bb) : -2;
      if (best === null || score > best.score ||
          (score === best.score && Math.abs(candidate - blockStart) < Math.abs(best.lag - blockStart))) {
        best = { score, lag: candidate, ...block };
      }
    }
    if (best.score === -2) best = { lag: blockStart, ...sums(a, shifted, from, to, blockStart) };
    if (best.lag !== blockStart) ++moves;
    blockStart = best.lag;
    total = { ab: total.ab + best.ab, aa: total.aa + best.aa, bb: total.bb + best.bb };
  }
  const correlation = total.ab / Math.sqrt(total.aa * total.bb);
  return { correlation, lag: lag + fraction, moves };
}

function bitAt(bytes, index) {
  return (bytes[index >> 3] >> (7 - (index & 7))) & 1;
}

// The bits of `bytes` that carry sound: those outside runs of one level longer than `longest`
// bits, where the front end's gate holds the line at whichever level it last had (silence, a
// pause between words), which says nothing of the sound.
function soundBits(bytes, longest) {
  const count = bytes.length * 8;
  const sound = new Uint8Array(count);
  for (let runStart = 0; runStart < count;) {
    let runEnd = runStart + 1;
    while (runEnd < count && bitAt(bytes, runEnd) === bitAt(bytes, runStart)) ++runEnd;
    if (runEnd - runStart <= longest) sound.fill(1, runStart, runEnd);
    runStart = runEnd;
  }
  return sound;
}

// The bit where `bytes` first changes level, or -1.
function firstChange(bytes) {
  for (let i = 1; i < bytes.length * 8; ++i) if (bitAt(bytes, i) !== bitAt(bytes, i - 1)) return i;
  return -1;
}

// `a` and `b` aligned where each first changes level, with `a`'s sound bits: `agreeing(from,
// to, lag)` counts the sound bits of `a` in [from, to) and those of them that `b`, shifted by
// `lag`, agrees with. Null when either never changes level.
function bitComparison(a, b, longestRun) {
  const aStart = firstChange(a);
  const bStart = firstChange(b);
  if (aStart < 0 || bStart < 0) return null;
  const sound = soundBits(a, longestRun);
  const agreeing = (from, to, lag) => {
    let same = 0;
    let counted = 0;
    for (let i = from; i < to; ++i) {
      if (!sound[i]) continue;
      const j = bStart - aStart + i + lag;
      ++counted;
      if (j >= 0 && j < b.length * 8 && bitAt(a, i) === bitAt(b, j)) ++same;
    }
    return { same, counted };
  };
  return { start: aStart, end: a.length * 8, agreeing };
}

// The best share of agreeing sound bits over the shifts `from` to `to` of the whole of `a`,
// with that shift.
function bestShift(comparison, from, to) {
  let best = { share: 0, lag: 0 };
  for (let lag = from; lag <= to; ++lag) {
    const { same, counted } = comparison.agreeing(comparison.start, comparison.end, lag);
    if (counted > 0 && same / counted > best.share) best = { share: same / counted, lag };
  }
  return best;
}

// The share of `a`'s sound bits that agree with `b`'s, over the best shift of up to `maxLag`
// bits, the two aligned first where each first changes level.
export function bitAgreement(a, b, maxLag, longestRun = 64) {
  const comparison = bitComparison(a, b, longestRun);
  return comparison === null ? 0 : bestShift(comparison, -maxLag, maxLag).share;
}

// As bitAgreement(), for a recording that a capture path may have given a short stretch more or
// less of (a browser's capture inserts or drops a buffer of 10 ms now and then): after the best
// shift overall, each `block` of `a`'s bits takes its own shift within `drift` bits of the
// block before it. The share of agreeing sound bits over all blocks, and how many blocks moved.
export function realignedBitAgreement(a, b, maxLag, block = 4096, drift = 200, longestRun = 64) {
  const comparison = bitComparison(a, b, longestRun);
  if (comparison === null) return { agreement: 0, moves: 0 };
  let { lag } = bestShift(comparison, -maxLag, maxLag);
  let same = 0;
  let counted = 0;
  let moves = 0;
  for (let from = comparison.start; from < comparison.end; from += block) {
    const to = Math.min(comparison.end, from + block);
    let best = null;
    for (let candidate = lag - drift; candidate <= lag + drift; ++candidate) {
      const here = comparison.agreeing(from, to, candidate);
      if (best === null || here.same > best.same ||
          (here.same === best.same && Math.abs(candidate - lag) < Math.abs(best.lag - lag))) {
        best = { ...here, lag: candidate };
      }
    }
    if (best.lag !== lag) ++moves;
    lag = best.lag;
    same += best.same;
    counted += best.counted;
  }
  return { agreement: counted > 0 ? same / counted : 0, moves };
}
