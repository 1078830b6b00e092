// The microphone's levels read in step with model time: from a little behind the newest
// sample, following model time exactly, and tied there again when model time runs ahead of
// the capture or falls far behind it.
#include "host/digitizer/capture_timeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/sound/sample_timing.h"

namespace {

using host::CaptureTimeline;
using pcsim::Clocks;

constexpr std::uint64_t rate_hz = 48'000;
constexpr std::uint64_t target_lag = 1'024;
constexpr std::uint64_t max_lag = 4'096;

// A level pattern in which every index is told apart from its neighbours over a few reads.
std::uint8_t level_of(std::uint64_t index) {
    return static_cast<std::uint8_t>(((index * 2'654'435'761u) >> 13) & 1);
}

void append_levels(CaptureTimeline& timeline, std::uint64_t from, std::uint64_t count) {
    std::vector<std::uint8_t> levels(count);
    for (std::uint64_t i = 0; i < count; ++i) levels[i] = level_of(from + i);
    timeline.append(levels);
}

// The model time at which `samples` capture samples have passed since `start`.
Clocks time_after(Clocks start, std::uint64_t samples) {
    return start + (samples * pcsim::timer_input_hz + rate_hz - 1) / rate_hz;
}

// True when reads at the times of `count` consecutive samples from `start` give the levels of
// the capture from `index` on.
::testing::AssertionResult reads_from(CaptureTimeline& timeline, Clocks start, std::uint64_t count,
                                      std::uint64_t index) {
    for (std::uint64_t i = 0; i < count; ++i) {
        const bool level = timeline.level_at(time_after(start, i));
        if (level != (level_of(index + i) != 0))
            return ::testing::AssertionFailure() << "sample " << i << " of the reads";
    }
    return ::testing::AssertionSuccess();
}

TEST(CaptureTimeline, ClearBeforeAnythingIsCaptured) {
    CaptureTimeline timeline(rate_hz, target_lag, max_lag);
    EXPECT_FALSE(timeline.level_at(1'000));
    EXPECT_FALSE(timeline.level_at(2'000));
}

TEST(CaptureTimeline, FollowsModelTimeFromBehindTheNewestSample) {
    CaptureTimeline timeline(rate_hz, target_lag, max_lag);
    append_levels(timeline, 0, 3'000);
    const Clocks start = 5'000'000;
    EXPECT_TRUE(reads_from(timeline, start, 500, 3'000 - target_lag));
    // The capture goes on in blocks while the reads go on in step.
    for (std::uint64_t block = 0; block < 20; ++block) {
        append_levels(timeline, 3'000 + block * 512, 512);
        const std::uint64_t read_so_far = 500 + block * 512;
        EXPECT_TRUE(reads_from(timeline, time_after(start, read_so_far), 512,
                               3'000 - target_lag + read_so_far))
            << "block " << block;
    }
}

TEST(CaptureTimeline, ModelTimeAheadOfTheCaptureIsTiedAgainBehindTheNewest) {
    CaptureTimeline timeline(rate_hz, target_lag, max_lag);
    append_levels(timeline, 0, 2'000);
    EXPECT_EQ(timeline.level_at(0), level_of(2'000 - target_lag) != 0);
    // A second later nothing more has been captured: the reads go on from behind the newest
    // sample again, and follow the capture from there.
    const Clocks later = pcsim::timer_input_hz;
    append_levels(timeline, 2'000, 600);
    EXPECT_TRUE(reads_from(timeline, later, 600, 2'600 - target_lag));
}

TEST(CaptureTimeline, ModelTimeFarBehindCatchesUp) {
    CaptureTimeline timeline(rate_hz, target_lag, max_lag);
    append_levels(timeline, 0, 2'000);
    timeline.level_at(0);
    // Much more is captured than model time moves on.
    append_levels(timeline, 2'000, 20'000);
    const Clocks next = time_after(0, 10);
    EXPECT_TRUE(reads_from(timeline, next, 300, 22'000 - target_lag));
}

TEST(CaptureTimeline, CaptureThreadAndReaderTogether) {
    CaptureTimeline timeline(rate_hz, target_lag, max_lag);
    std::atomic<bool> done{false};
    std::thread capture([&] {
        for (std::uint64_t block = 0; block < 400; ++block) {
            append_levels(timeline, block * 512, 512);
            std::this_thread::yield();
        }
        done.store(true);
    });
    Clocks when = 0;
    std::uint64_t reads = 0;
    while (!done.load()) {
        timeline.level_at(when);
        when += 72;
        ++reads;
    }
    capture.join();
    EXPECT_EQ(timeline.captured(), 400u * 512u);
    EXPECT_GT(reads, 0u);
}

}  // namespace
