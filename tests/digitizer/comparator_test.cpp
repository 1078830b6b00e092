// The comparator: CTS follows the signal's sign once its DC level is gone.
#include "host/digitizer/zero_crossing_comparator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using host::ZeroCrossingComparator;

// Counts the changes from clear to set over one sine of amplitude 0.3 raised by offset. The
// previous level starts as clear, so a first sample that reads set counts as an edge too.
int rising_edges(ZeroCrossingComparator& comparator, double rate_hz, double seconds,
                 double frequency_hz, double offset) {
    int edges = 0;
    bool previous = false;
    const auto samples = static_cast<int>(rate_hz * seconds);
    for (int n = 0; n < samples; ++n) {
        const double t = n / rate_hz;
        const bool level =
            comparator.level(offset + 0.3 * std::sin(2.0 * std::numbers::pi * frequency_hz * t));
        if (level && !previous) ++edges;
        previous = level;
    }
    return edges;
}

TEST(ZeroCrossingComparator, FollowsTheSignIndependentOfDcOffset) {
    struct Case {
        double frequency_hz;
        double offset;
    };
    // Offsets of 0.4, 0.5 and -0.6 exceed the amplitude of 0.3, so those raw signals never change
    // sign: with the DC level left in, their edge count would be 0 or 1 instead of 440 or 100.
    const Case cases[] = {{440.0, 0.0}, {440.0, 0.5}, {440.0, -0.6}, {100.0, 0.4}, {3'000.0, 0.2}};
    for (const Case& c : cases) {
        // A new comparator for each case, so that no DC level learnt from the last offset carries
        // over.
        ZeroCrossingComparator comparator(48'000.0);
        const int edges = rising_edges(comparator, 48'000.0, 1.0, c.frequency_hz, c.offset);
        EXPECT_NEAR(edges, c.frequency_hz, 2.0) << c.frequency_hz << " Hz, offset " << c.offset;
    }
}

TEST(ZeroCrossingComparator, ASteadyLevelIsClear) {
    for (const double level : {0.0, 0.7, -0.7}) {
        ZeroCrossingComparator comparator(16'000.0);
        // The check starts at the very first sample, so even the onset of 0.7 must not show as a
        // set level.
        for (int n = 0; n < 16'000; ++n) ASSERT_FALSE(comparator.level(level)) << level;
    }
}

TEST(ZeroCrossingComparator, ALevelThatJumpsIsForgottenWithinAFewTimeConstants) {
    // A microphone's bias that moves: the step shows, then fades below the signal again.
    ZeroCrossingComparator comparator(48'000.0);
    // One second of zeros settles the DC level at 0, so the jump to 0.5 comes through almost
    // whole.
    for (int n = 0; n < 48'000; ++n) comparator.remove_dc(0.0);
    double after_jump = comparator.remove_dc(0.5);
    EXPECT_NEAR(after_jump, 0.5, 0.01);
    for (int n = 0; n < 4'800; ++n) after_jump = comparator.remove_dc(0.5);  // 0.1 s
    // The bound is about 0.00002, what a decay with a 10 ms time constant leaves of 0.5 after 0.1
    // s.
    EXPECT_LT(std::abs(after_jump), 0.5 * std::exp(-10.0));
}

}  // namespace
