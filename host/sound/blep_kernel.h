// The shape of the speaker synthesis' band-limited step: its length, timing resolution, pass
// band and height. The table built from them is in blep_table.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::blep {

// Output samples one step touches. The windowed sinc spans 31 samples, so that wherever the
// step falls within its sample, the 32 sample periods from there cover all of it.
inline constexpr std::size_t taps = 32;
inline constexpr double half_width = 15.5;
// Sub-sample positions of a step: finer than one timer input clock (24.9 per sample).
inline constexpr std::size_t phases = 64;
// Passband edge as a fraction of the output rate: 21.1 kHz at 48 kHz, so that what folds back
// below 20 kHz lies in the stopband (over 80 dB down).
inline constexpr double cutoff = 0.44;
inline constexpr double kaiser_beta = 8.0;

// Output units of one step of the line, low to high: 0.8 of 16-bit full scale leaves room
// for the filter's overshoot and the ringing of fast toggling.
inline constexpr std::int32_t step_height = 26'214;
// The synthesis sums in units of 2^-fraction_bits of an output unit.
inline constexpr int fraction_bits = 15;
inline constexpr std::int64_t step_units = std::int64_t{step_height} << fraction_bits;

}  // namespace host::blep
