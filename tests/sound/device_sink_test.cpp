// The device sink on SDL's disk audio driver, which plays into a file at real-time pace: a
// drained sink has played every sample written.
#include "host/sound/device_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <thread>
#include <vector>

#include "tests/sound/host_test_support.h"
#include "tests/sound/opened_or_null.h"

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

// Writes a count that never repeats a value (and is never 0) into the sink, a batch at a time,
// each time the device asks; ends after `total` samples.
class CountingMaker final : public host::SoundMaker {
  public:
    CountingMaker(host::DeviceSink& sink, std::size_t total) : sink_(sink), total_(total) {}
    void make_sound(const std::function<std::size_t()>& samples_wanted) override {
        ++requests;
        for (std::size_t wanted = samples_wanted(); wanted > 0 && made_ < total_;
             wanted = samples_wanted()) {
            std::vector<std::int16_t> batch(std::min({std::size_t{192}, wanted, total_ - made_}));
            for (auto& sample : batch) sample = static_cast<std::int16_t>(++made_);
            sink_.write(batch);
        }
    }
    bool done() const { return made_ == total_; }
    std::atomic<int> requests{0};

  private:
    host::DeviceSink& sink_;
    const std::size_t total_;
    std::atomic<std::size_t> made_{0};
};

TEST(DeviceSink, SoundMadeOnTheDevicesRequestPlaysFromItsFirstRequestWithoutAGap) {
    host_test::TempDir dir;
    const std::string played = dir.path("played.raw");
    host_test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    host_test::ScopedEnv file("SDL_DISKAUDIOFILE", played);
    constexpr std::size_t total = 16'000;
    {
        std::string error;
        auto sink = testsupport::opened_or_null(host::DeviceSink::open(), error);
        if (sink == nullptr) GTEST_SKIP() << "SDL has no disk audio driver: " << error;
        CountingMaker maker(*sink, total);
        ASSERT_TRUE(sink->make_sound_on_request(&maker));
        // A third of a second of sound: the device asks for all of it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!maker.done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        sink->make_sound_on_request(nullptr);
        EXPECT_GT(maker.requests, 0);
        sink->drain();
    }
    const std::vector<std::int16_t> samples = read_samples(played);
    // The count from 1, each value once, in order: made on request, the device never plays
    // silence between (only, perhaps, before the maker came, and after the end).
    const auto first = std::find(samples.begin(), samples.end(), std::int16_t{1});
    ASSERT_NE(first, samples.end());
    std::vector<std::int16_t> expected(total);
    std::iota(expected.begin(), expected.end(), std::int16_t{1});
    ASSERT_GE(static_cast<std::size_t>(samples.end() - first), total);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first));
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
        auto sink = testsupport::opened_or_null(host::DeviceSink::open(), error);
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
