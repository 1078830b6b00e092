// Audio files dropped on the page, made voice files: the browser decodes them (WAV, FLAC, MP3,
// Ogg: whatever it reads) and resamples them, mixed to mono, to twice the voice data's rate;
// the speech front end and its comparator then decide each bit as `clipconv import` does (the
// front end at twice the rate, one decision in two kept, the first bit in bit 7).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pcsim/types.h"

namespace host::web {

// The voice data's sample clock is the timer's input divided by 72; the front end runs at twice
// that.
inline constexpr int import_oversampling = 2;
inline constexpr double import_rate_hz =
    import_oversampling * static_cast<double>(pcsim::timer_input_hz) / 72.0;

// The voice data of `samples` (mono, at import_rate_hz), with the default front end; a last,
// partial byte is filled with low samples.
std::vector<std::uint8_t> voice_data_of(std::span<const float> samples);

}  // namespace host::web
