// Measuring a recording of the stand-in's line against the pattern it follows.
#include "tests/serial/bits_right.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace serialtest {

namespace {

// The coarse search compares this many bits at each whole-bit phase; the fine one then tries
// phases this far apart around the best, over this many bits.
constexpr std::size_t coarse_bits = 4'096;
constexpr double fine_step = 1.0 / 64;
constexpr std::size_t fine_bits = 32'768;

bool bit_of(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return ((bytes[(at / 8) % bytes.size()] >> (7 - at % 8)) & 1) != 0;
}

struct Fit {
    const std::vector<std::uint8_t>& recorded;
    const std::vector<std::uint8_t>& pattern;
    double per_tick;

    std::size_t bits() const { return recorded.size() * 8; }

    // The recorded bits among the first `count` that are right at start phase `phase`.
    std::size_t right(double phase, std::size_t count) const {
        const std::size_t pattern_bits = pattern.size() * 8;
        std::size_t same = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // A whole period on, so that a phase just below 0 names a bit all the same.
            const double at = std::floor(static_cast<double>(pattern_bits) + phase +
                                         static_cast<double>(i) * per_tick);
            const auto index = static_cast<std::size_t>(at) % pattern_bits;
            same += bit_of(recorded, i) == bit_of(pattern, index) ? 1 : 0;
        }
        return same;
    }

    // The whole-bit phase at which the first `count` bits best match, the drift left out (it
    // moves them less than a bit).
    double coarse(std::size_t count) const {
        const std::size_t pattern_bits = pattern.size() * 8;
        std::size_t phase = 0;
        std::size_t most = 0;
        for (std::size_t start = 0; start < pattern_bits; ++start) {
            std::size_t same = 0;
            for (std::size_t i = 0; i < count; ++i)
                same += bit_of(recorded, i) == bit_of(pattern, start + i) ? 1 : 0;
            if (same > most) {
                most = same;
                phase = start;
            }
        }
        return static_cast<double>(phase);
    }

    // The best start phase to within `step`, among those from `low` to `high`, judged by the
    // first `count` bits.
    double best(double low, double high, double step, std::size_t count) const {
        double phase = low;
        std::size_t most = 0;
        for (double each = low; each <= high; each += step) {
            if (const std::size_t same = right(each, count); same > most) {
                most = same;
                phase = each;
            }
        }
        return phase;
    }
};

}  // namespace

double line_bits_per_tick(long drift_ppm) {
    return 1.0 / (1.0 + static_cast<double>(drift_ppm) * 1e-6);
}

double share_of_bits_right(const std::vector<std::uint8_t>& recorded,
                           const std::vector<std::uint8_t>& pattern, double line_bits_per_tick) {
    if (recorded.empty() || pattern.empty()) return 0;
    const Fit fit{recorded, pattern, line_bits_per_tick};
    const double coarse = fit.coarse(std::min(coarse_bits, fit.bits()));
    const double fine =
        fit.best(coarse - 1.0, coarse + 2.0, fine_step, std::min(fine_bits, fit.bits()));
    return static_cast<double>(fit.right(fine, fit.bits())) / static_cast<double>(fit.bits());
}

}  // namespace serialtest
