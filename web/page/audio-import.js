// Audio files made voice files by the kit's speech front end and clipconv import's encoder (the
// trellis, so the same bits as clipconv import), in pieces: a WAV file is read a piece at a time
// from the disk at its own rate, any other audio the browser decodes (at the page's audio rate)
// and hands over a piece at a time. Either way the program's memory holds one piece and the
// voice data, which stops at what the editor's buffer holds.

// Samples handed over at a time.
const pieceFrames = 1 << 16;
// The rate other audio is decoded at: the page's audio rate, as the microphone's.
const decodeRate = 48000;
// Voice samples a second: one every 72 clocks of the 1,193,182 Hz timer.
const voiceSamplesPerSecond = 1193182 / 72;

export class ImportError extends Error {}

// The format of a WAV file from its chunks, and where its samples lie; null when it is not one
// this reads (compressed), which the browser then decodes.
async function wavLayout(file) {
  const head = new DataView(await file.slice(0, 12).arrayBuffer());
  if (head.byteLength < 12 || head.getUint32(0) !== 0x52494646 || head.getUint32(8) !== 0x57415645) {
    return null;
  }
  let format = null;
  for (let at = 12; at + 8 <= file.size;) {
    const chunk = new DataView(await file.slice(at, at + 8).arrayBuffer());
    const id = String.fromCharCode(...new Uint8Array(chunk.buffer));
    const size = chunk.getUint32(4, true);
    if (id.startsWith('fmt ')) {
      const fmt = new DataView(await file.slice(at + 8, at + 8 + Math.min(size, 40)).arrayBuffer());
      let tag = fmt.getUint16(0, true);
      if (tag === 0xfffe && fmt.byteLength >= 26) tag = fmt.getUint16(24, true);
      format = { tag, channels: fmt.getUint16(2, true), rate: fmt.getUint32(4, true),
        bits: fmt.getUint16(14, true) };
    } else if (id.startsWith('data') && format) {
      const pcm = format.tag === 1 && [8, 16, 24, 32].includes(format.bits);
      const float = format.tag === 3 && format.bits === 32;
      if ((!pcm && !float) || format.channels === 0 || format.rate === 0) return null;
      // A size left unwritten by a recorder that was cut off runs to the end of the file.
      const end = size === 0 || size === 0xffffffff ? file.size : Math.min(file.size, at + 8 + size);
      return { ...format, float, start: at + 8, end };
    }
    at += 8 + size + (size & 1);
  }
  return null;
}

// A reader of one sample of a frame, as a float in -1..1 (as libsndfile reads them).
function sampleReader(layout) {
  if (layout.float) return (view, at) => view.getFloat32(at, true);
  switch (layout.bits) {
    case 8: return (view, at) => (view.getUint8(at) - 128) / 128;
    case 16: return (view, at) => view.getInt16(at, true) / 32768;
    case 24: return (view, at) =>
      ((view.getUint8(at) | view.getUint8(at + 1) << 8 | view.getInt8(at + 2) << 16)) / 8388608;
    default: return (view, at) => view.getInt32(at, true) / 2147483648;
  }
}

// Hands `fill(samples) -> frames` pieces to the program until they end or it wants no more.
function feed(rate, limit, next) {
  if (_kit_import_begin(rate, limit) !== 0) {
    throw new ImportError('there is no memory left for it in the page');
  }
  const pieceAt = _malloc(pieceFrames * 4);
  if (pieceAt === 0) throw new ImportError('there is no memory left for it in the page');
  return { pieceAt, async run() {
    try {
      for (;;) {
        const frames = await next(new Float32Array(HEAPF32.buffer, pieceAt, pieceFrames));
        if (frames === 0) return;
        if (_kit_import_take(pieceAt, frames) !== 0) return;
      }
    } finally {
      _free(pieceAt);
    }
  } };
}

async function wavPieces(file, layout, limit) {
  const frameBytes = layout.channels * (layout.bits / 8);
  const read = sampleReader(layout);
  let at = layout.start;
  const frames = Math.floor((layout.end - layout.start) / frameBytes);
  const importing = feed(layout.rate, limit, async (piece) => {
    const count = Math.min(pieceFrames, Math.floor((layout.end - at) / frameBytes));
    if (count <= 0) return 0;
    const view = new DataView(await file.slice(at, at + count * frameBytes).arrayBuffer());
    const samples = new Float32Array(piece.buffer, piece.byteOffset, count);
    for (let frame = 0; frame < count; ++frame) {
      let sum = 0;
      for (let channel = 0; channel < layout.channels; ++channel) {
        sum += read(view, frame * frameBytes + channel * (layout.bits / 8));
      }
      samples[frame] = sum / layout.channels;
    }
    at += count * frameBytes;
    return count;
  });
  await importing.run();
  return frames / layout.rate;
}

async function decodedPieces(file, limit) {
  let decoded;
  try {
    const decoder = new OfflineAudioContext(1, 1, decodeRate);
    decoded = await decoder.decodeAudioData(await file.arrayBuffer());
  } catch (error) {
    throw new ImportError(error instanceof RangeError || /memory/i.test(String(error)) ?
      'it is too long for this browser to decode: convert it to WAV first' :
      `this browser cannot decode it (${error.message || error})`);
  }
  const channels = Array.from({ length: decoded.numberOfChannels },
    (_, n) => decoded.getChannelData(n));
  let at = 0;
  const importing = feed(decoded.sampleRate, limit, async (piece) => {
    const count = Math.min(pieceFrames, decoded.length - at);
    if (count <= 0) return 0;
    const samples = new Float32Array(piece.buffer, piece.byteOffset, count);
    samples.set(channels[0].subarray(at, at + count));
    for (let n = 1; n < channels.length; ++n) {
      for (let i = 0; i < count; ++i) samples[i] += channels[n][at + i];
    }
    if (channels.length > 1) for (let i = 0; i < count; ++i) samples[i] /= channels.length;
    at += count;
    return count;
  });
  await importing.run();
  return decoded.duration;
}

// Makes the audio file `file` the voice file at `path`, of at most `limit` bytes. Returns the
// voice data's length, whether it was cut, and the seconds of the audio and of the voice data.
export async function importAudio(file, path, limit) {
  const layout = await wavLayout(file);
  const seconds = layout ? await wavPieces(file, layout, limit) : await decodedPieces(file, limit);
  const pathBytes = new TextEncoder().encode(path + '\0');
  const pathAt = _malloc(pathBytes.length);
  if (pathAt === 0) throw new ImportError('there is no memory left for it in the page');
  try {
    HEAPU8.set(pathBytes, pathAt);
    if (_kit_import_end(pathAt) !== 0) throw new ImportError('the voice file could not be written');
  } finally {
    _free(pathAt);
  }
  const bytes = _kit_import_length();
  return { bytes, cut: _kit_import_cut() !== 0, seconds,
    keptSeconds: (bytes * 8) / voiceSamplesPerSecond };
}
