// Audio files dropped on the page, made voice files: the browser decodes them (WAV, FLAC, MP3,
// Ogg: whatever it reads), mixed to mono at the page's audio rate; the speech front end filters
// them at that rate and its comparator decides each bit on the filtered signal interpolated at
// the bit's moment, as `clipconv import` does (the first bit in bit 7).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pcsim/types.h"

namespace host::web {

// The voice data's sample clock: one bit every 72 timer input clocks.
inline constexpr pcsim::Clocks clocks_per_voice_bit = 72;

// The voice data of `samples` (mono, at `rate_hz`), with the default front end: a bit for every
// moment the samples reach, a last, partial byte filled with low samples.
std::vector<std::uint8_t> voice_data_of(std::span<const float> samples, std::uint64_t rate_hz);

}  // namespace host::web
