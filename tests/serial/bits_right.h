// How much of a recording of the stand-in's line is right. The PC's sample ticks read the line at
// a steady rate, and the line's bits last a little longer (the stand-in's drift), so each tick
// meets the line at its own phase and the recording's bit i holds the pattern's bit
// floor(phase + i * line_bits_per_tick). Only the start phase is unknown (where the line was as
// the recording began, plus the sampler's constant lateness): it is the one that makes the most
// bits right. A bit is right when it is that pattern bit exactly; a change the sampler timed a
// few microseconds off makes the ticks between the true moment and the noted one wrong, as it
// would on a real line, which keeps no step with the ticks either.
#pragma once

#include <cstdint>
#include <vector>

namespace serialtest {

// The share (0 to 1) of `recorded`'s bits that equal the pattern's at the best start phase, when
// each tick moves `line_bits_per_tick` bits along the pattern (first bit in bit 7, repeated).
double share_of_bits_right(const std::vector<std::uint8_t>& recorded,
                           const std::vector<std::uint8_t>& pattern, double line_bits_per_tick);

// The line bits per tick of a stand-in whose bits are `drift_ppm` parts per million longer.
double line_bits_per_tick(long drift_ppm);

}  // namespace serialtest
