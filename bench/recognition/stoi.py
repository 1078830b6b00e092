"""Short-time objective intelligibility of a degraded speech signal against its clean original.

The measure of Taal, Hendriks, Heusdens and Jensen (IEEE Trans. Audio, Speech and Language
Processing 19(7), 2011): both signals at 10 kHz, silent frames of the clean one (40 dB below its
loudest) dropped from both, 15 one-third-octave bands from 150 Hz of a 512-point spectrum of
25.6 ms Hann frames at half overlap, and in each band, over 384 ms segments (30 frames), the
correlation of the clean envelope with the degraded one, normalised to the clean segment's
energy and clipped 15 dB above it. The mean correlation over bands and segments, from about 0
(nothing understood) to 1.
"""
import numpy as np

RATE_HZ = 10_000
FRAME = 256
HOP = FRAME // 2
FFT_SIZE = 512
BANDS = 15
LOWEST_CENTRE_HZ = 150.0
SEGMENT_FRAMES = 30
DYNAMIC_RANGE_DB = 40.0
CLIP_DB = -15.0


def _window():
    # MATLAB's hanning(256): the Hann window without its zero ends.
    return np.hanning(FRAME + 2)[1:-1]


def _third_octave_matrix():
    frequencies = np.arange(FFT_SIZE // 2 + 1) * RATE_HZ / FFT_SIZE
    k = np.arange(BANDS)
    low = LOWEST_CENTRE_HZ * 2.0 ** ((2 * k - 1) / 6)
    high = LOWEST_CENTRE_HZ * 2.0 ** ((2 * k + 1) / 6)
    matrix = np.zeros((BANDS, frequencies.size))
    for band in range(BANDS):
        first = np.argmin((frequencies - low[band]) ** 2)
        last = np.argmin((frequencies - high[band]) ** 2)
        matrix[band, first:last] = 1.0
    return matrix


def _frames(signal):
    count = max(0, (len(signal) - FRAME) // HOP + 1)
    index = np.arange(FRAME)[None, :] + HOP * np.arange(count)[:, None]
    return signal[index] * _window()


def _overlap_add(frames):
    signal = np.zeros((len(frames) - 1) * HOP + FRAME) if len(frames) else np.zeros(0)
    for i, frame in enumerate(frames):
        signal[i * HOP:i * HOP + FRAME] += frame
    return signal


def _without_silence(clean, degraded):
    clean_frames, degraded_frames = _frames(clean), _frames(degraded)
    energy = 20 * np.log10(np.linalg.norm(clean_frames, axis=1) + np.finfo(float).eps)
    kept = energy > energy.max() - DYNAMIC_RANGE_DB
    return _overlap_add(clean_frames[kept]), _overlap_add(degraded_frames[kept])


def _band_envelopes(signal, matrix):
    spectrum = np.fft.rfft(_frames(signal), FFT_SIZE, axis=1)
    return np.sqrt(matrix @ (np.abs(spectrum) ** 2).T)


def stoi(clean, degraded):
    """Both signals at 10 kHz, the same length, aligned."""
    length = min(len(clean), len(degraded))
    clean, degraded = _without_silence(np.asarray(clean[:length], float),
                                       np.asarray(degraded[:length], float))
    matrix = _third_octave_matrix()
    x, y = _band_envelopes(clean, matrix), _band_envelopes(degraded, matrix)
    segments = x.shape[1] - SEGMENT_FRAMES + 1
    if segments < 1:
        raise ValueError("too short for one segment of speech")
    clip = 1.0 + 10.0 ** (-CLIP_DB / 20.0)
    eps = np.finfo(float).eps
    total = 0.0
    for m in range(segments):
        xs = x[:, m:m + SEGMENT_FRAMES]
        ys = y[:, m:m + SEGMENT_FRAMES]
        scale = np.linalg.norm(xs, axis=1, keepdims=True) / (
            np.linalg.norm(ys, axis=1, keepdims=True) + eps)
        ys = np.minimum(ys * scale, xs * clip)
        xs = xs - xs.mean(axis=1, keepdims=True)
        ys = ys - ys.mean(axis=1, keepdims=True)
        correlation = (xs * ys).sum(axis=1) / (
            np.linalg.norm(xs, axis=1) * np.linalg.norm(ys, axis=1) + eps)
        total += correlation.sum()
    return total / (segments * BANDS)
