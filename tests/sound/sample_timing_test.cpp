// The conversions between model time and output samples.
#include "host/sound/sample_timing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// clocks_for_samples() is the first moment with that many whole samples: one clock earlier
// has one sample fewer.
void expect_first_moment(std::uint64_t samples) {
    const pcsim::Clocks when = host::clocks_for_samples(samples);
    EXPECT_GE(host::samples_before(when), samples) << samples;
    if (samples > 0) {
        EXPECT_LT(host::samples_before(when - 1), samples) << samples;
    }
}

TEST(SampleTiming, ClocksForSamplesIsTheFirstMomentWithThatMany) {
    for (std::uint64_t samples = 0; samples <= 3 * host::output_rate_hz; ++samples) {
        expect_first_moment(samples);
    }
}

TEST(SampleTiming, ClocksForSamplesHoldsFarBeyondWhereAPlainProductOverflows) {
    // 48,000 x 1,193,182 x seconds passes 2^64 after about 89 hours.
    constexpr std::uint64_t a_year = 365ULL * 24 * 3600 * host::output_rate_hz;
    for (const std::uint64_t samples : {a_year, 100 * a_year + 47'999, 100 * a_year + 1}) {
        expect_first_moment(samples);
    }
    EXPECT_EQ(host::clocks_for_samples(host::output_rate_hz), pcsim::timer_input_hz);
}

}  // namespace
