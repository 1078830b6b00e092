// The band-limited step table: the same bits whichever compiler builds it, and the shortcuts of
// its constant evaluation (one evaluation per Simpson point, the even half mirrored) give
// exactly what evaluating every point directly gives.
#include "host/sound/blep_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

namespace {

namespace blep = host::blep;

// FNV-1a over the table's values, each as four bytes, low byte first.
std::uint64_t table_checksum(const blep::Table& table) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const blep::Phase& phase : table) {
        for (const std::int32_t value : phase) {
            const auto bits = static_cast<std::uint32_t>(value);
            for (int byte = 0; byte < 4; ++byte) {
                hash ^= (bits >> (8 * byte)) & 0xFF;
                hash *= 0x100000001b3;
            }
        }
    }
    return hash;
}

TEST(BlepTable, IsTheSameBitsOnEveryCompiler) {
    // The checksum of the table as first built (by GCC, evaluating every Simpson point of every
    // interval); any change to the sound of the kit shows here.
    EXPECT_EQ(table_checksum(blep::table), 0x5782c58f675eb729u);
    EXPECT_EQ(blep::table[0][14], 127'073'109);
    EXPECT_EQ(blep::table[blep::phases - 1][15], 137'754'892);
}

TEST(BlepTable, EveryPhaseAddsUpToOneStep) {
    for (const blep::Phase& phase : blep::table) {
        EXPECT_EQ(std::accumulate(phase.begin(), phase.end(), std::int64_t{0}), blep::step_units);
    }
}

TEST(BlepTable, MirroredImpulsePointsEqualDirectEvaluation) {
    namespace d = blep::detail;
    for (std::size_t i = 0; i < d::simpson_points; ++i) {
        ASSERT_EQ(d::impulse_points[i], d::windowed_sinc(d::simpson_x(i))) << "point " << i;
    }
}

}  // namespace
