// The device sink on SDL's disk audio driver, which plays into a file at real-time pace: a
// drained sink has played every sample written.
#include "host/sound/device_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

#include "tests/sound/host_test_support.h"

namespace {

std::vector<std::int16_t> read_samples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

TEST(DeviceSink, PacedWritesArePlayedFromTheFirstSampleToTheLastOnceDrained) {
    host_test::TempDir dir;
    const std::string played = dir.path("played.raw");
    host_test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    host_test::ScopedEnv file("SDL_DISKAUDIOFILE", played);

    // A third of a second of sound that never repeats a value, in the clock's batches.
    std::vector<std::int16_t> sound(16'000);
    std::iota(sound.begin(), sound.end(), std::int16_t{1});
    constexpr std::size_t batch = 192;
    {
        std::string error;
        auto sink = host::DeviceSink::open(error);
        if (sink == nullptr) GTEST_SKIP() << "SDL has no disk audio driver: " << error;
        EXPECT_TRUE(sink->paces());
        for (std::size_t at = 0; at < sound.size(); at += batch) {
            const std::size_t count = std::min(batch, sound.size() - at);
            ASSERT_TRUE(sink->write({sound.data() + at, count}));
            if (!sink->wants_more()) sink->wait_until_wanted();
        }
        sink->drain();
    }
    const std::vector<std::int16_t> samples = read_samples(played);
    // Every sample written was played, in order. (The sound has no zero: SDL's device may
    // play a buffer of silence before it starts, and on a machine so loaded that the writer
    // came late the device's silence may come between.)
    std::vector<std::int16_t> heard;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(heard),
                 [](std::int16_t sample) { return sample != 0; });
    EXPECT_EQ(heard, sound);
}

}  // namespace
