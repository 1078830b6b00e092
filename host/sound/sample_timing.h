// Exact conversion between model time (timer input clocks) and the 48 kHz output samples:
// sample n stands for the time n / 48,000 s, and after T clocks floor(T * 48,000 / 1,193,182)
// whole sample periods have passed.
#pragma once

#include <cstdint>

#include "pcsim/types.h"

namespace host {

inline constexpr std::uint64_t output_rate_hz = 48'000;

// Where a moment falls on the output: the sample period it lies in, and how far into it, as a
// fraction `remainder / timer_input_hz`.
struct SamplePosition {
    std::uint64_t sample;
    std::uint64_t remainder;
};

// Exact for every 64-bit time: the clocks are split into whole seconds and the rest before
// multiplying, so nothing overflows.
constexpr SamplePosition sample_position(pcsim::Clocks when,
                                         std::uint64_t rate_hz = output_rate_hz) {
    const std::uint64_t seconds = when / pcsim::timer_input_hz;
    const std::uint64_t rest = (when % pcsim::timer_input_hz) * rate_hz;
    return {seconds * rate_hz + rest / pcsim::timer_input_hz, rest % pcsim::timer_input_hz};
}

// Samples whose whole period lies before `until`: the length of the sound after that much time.
constexpr std::uint64_t samples_before(pcsim::Clocks until,
                                       std::uint64_t rate_hz = output_rate_hz) {
    return sample_position(until, rate_hz).sample;
}

// The first moment by which `samples` whole sample periods have passed: the inverse of
// samples_before(), exact for every 64-bit count in the same way.
constexpr pcsim::Clocks clocks_for_samples(std::uint64_t samples,
                                           std::uint64_t rate_hz = output_rate_hz) {
    const std::uint64_t seconds = samples / rate_hz;
    const std::uint64_t rest = samples % rate_hz;
    return seconds * pcsim::timer_input_hz + (rest * pcsim::timer_input_hz + rate_hz - 1) / rate_hz;
}

}  // namespace host
