// The voice data's sample clock: the timer's 1,193,182 Hz input divided by 72.
#pragma once

#include <cstdint>

#include "host/digitizer/voice_digitizer.h"

namespace clipconv {

inline constexpr std::uint64_t timer_input_hz = 1'193'182;
inline constexpr std::uint64_t clocks_per_sample = host::clocks_per_voice_sample;
inline constexpr double clip_rate_hz = host::voice_sample_rate_hz;

}  // namespace clipconv
