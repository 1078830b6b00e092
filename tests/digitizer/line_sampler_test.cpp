// A live line read by its own thread: reads that come late get the level of their moment, reads
// on time or ahead of time read the line, and the thread follows the reads (parks, starts
// again, stops when the line fails). The line and the clock are the test's: time moves only when
// the test moves it, in steps that the sampler is seen to have read.
#include "host/digitizer/line_sampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pcsim/types.h"

namespace {

using host::LineSampler;
using Nanoseconds = LineSampler::Nanoseconds;

constexpr pcsim::Clocks tick_clocks = 72;
constexpr Nanoseconds step_ns = 1'000;
constexpr Nanoseconds start_ns = 5'000'000'000;

// The bit of a line that changes once a tick, half a tick after each tick's moment (so that
// every moment asked lies mid-bit), counted from `start_ns`.
std::uint64_t bit_index_at(Nanoseconds at) {
    const Nanoseconds since = at - start_ns;
    return (since * pcsim::timer_input_hz + tick_clocks * 500'000'000) /
           (tick_clocks * 1'000'000'000);
}

bool pattern_bit(std::uint64_t index) {
    return ((index * 2'654'435'761u) >> 11 & 1) != 0;
}

class FakeLine {
  public:
    Nanoseconds now() const { return now_.load(); }
    bool read(bool& level) {
        if (std::this_thread::get_id() == reader_) ++reads_by_reader;
        // The sampler may be held, as a starved thread would be.
        while (held_.load() && std::this_thread::get_id() != reader_) {
            sampler_waits_.store(true);
            std::this_thread::yield();
        }
        sampler_waits_.store(false);
        const Nanoseconds at = now_.load();
        if (fails_from_ns != 0 && at >= fails_from_ns) return false;
        level = pattern_bit(bit_index_at(at));
        return true;
    }
    void set_now(Nanoseconds at) { now_.store(at); }
    // Holds the sampler at its next reading, and returns once it waits there.
    void hold_sampler() {
        held_.store(true);
        while (!sampler_waits_.load()) std::this_thread::yield();
    }
    void release_sampler() { held_.store(false); }

    std::atomic<int> reads_by_reader{0};
    std::atomic<Nanoseconds> fails_from_ns{0};

  private:
    std::atomic<Nanoseconds> now_{start_ns};
    std::atomic<bool> held_{false};
    std::atomic<bool> sampler_waits_{false};
    std::thread::id reader_ = std::this_thread::get_id();
};

class LineSamplerTest : public ::testing::Test {
  protected:
    LineSampler::Timing timing() {
        LineSampler::Timing timing;
        timing.longest_start_wait = std::chrono::seconds(20);
        return timing;
    }

    void SetUp() override { sampler.tie_to_real_time(tick(0), start_ns); }

    // Moves the time to `until` in steps of `step`, each read by the sampler before the next.
    void run_time_to(Nanoseconds until, Nanoseconds step = step_ns) {
        for (Nanoseconds at = line.now() + step; at <= until; at += step) {
            line.set_now(at);
            while (sampler.sampled_until() < at) std::this_thread::yield();
        }
    }

    // The model time of tick `k` of a line tied at tick 0 = start_ns.
    static pcsim::Clocks tick(std::uint64_t k) { return 1'000 + k * tick_clocks; }

    // Reads ticks [from, to) and counts those that gave the pattern's bit of their tick.
    int right_bits(std::uint64_t from, std::uint64_t to) {
        int right = 0;
        for (std::uint64_t k = from; k < to; ++k)
            right += sampler.level_at(tick(k)) == pattern_bit(k) ? 1 : 0;
        return right;
    }

    FakeLine line;
    LineSampler sampler{[this](bool& level) { return line.read(level); },
                        [this] { return line.now(); }, timing()};
};

// Ticks 60.34 us apart: 20 ms is 331 of them.
constexpr std::uint64_t ticks_in_20_ms = 331;

TEST_F(LineSamplerTest, ReadsThatComeLateGetTheLevelOfTheirMoment) {
    EXPECT_EQ(sampler.level_at(tick(0)), pattern_bit(0));
    EXPECT_TRUE(sampler.sampling());
    run_time_to(start_ns + 20'000'000);
    // All 20 ms of ticks read at once, the first of them 20 ms late.
    EXPECT_EQ(right_bits(1, ticks_in_20_ms), static_cast<int>(ticks_in_20_ms - 1));
    EXPECT_EQ(line.reads_by_reader.load(), 0);
}

TEST_F(LineSamplerTest, AReadOnTimeThatTheSamplerHasNotSeenReadsTheLine) {
    EXPECT_EQ(sampler.level_at(tick(0)), pattern_bit(0));
    run_time_to(start_ns + 1'000'000);
    line.hold_sampler();
    // Tick 100 on time, 6.03 ms on: the sampler, held, has not read the line so far.
    line.set_now(start_ns + 6'034'000);
    EXPECT_EQ(sampler.level_at(tick(100)), pattern_bit(100));
    EXPECT_EQ(line.reads_by_reader.load(), 1);
    line.release_sampler();
}

TEST_F(LineSamplerTest, AReadAheadOfItsMomentReadsTheLineAndMovesNothing) {
    sampler.level_at(tick(0));
    run_time_to(start_ns + 1'000'000);
    // Ticks 100 to 110 run at once 1 ms in, 5 ms ahead of their time, as a batch that began
    // before the recording's rate was set would run them.
    const bool now_level = pattern_bit(bit_index_at(line.now()));
    for (std::uint64_t k = 100; k < 110; ++k) EXPECT_EQ(sampler.level_at(tick(k)), now_level);
    // The ticks after them, read late, still get their own moments.
    run_time_to(start_ns + 30'000'000);
    EXPECT_EQ(right_bits(110, 110 + ticks_in_20_ms), static_cast<int>(ticks_in_20_ms));
}

TEST(LineSampler, WithoutATieEveryReadTakesTheLineAsItIs) {
    FakeLine line;
    LineSampler sampler([&](bool& level) { return line.read(level); }, [&] { return line.now(); },
                        {});
    for (const Nanoseconds at : {start_ns + 1'020'000, start_ns + 7'020'000}) {
        line.set_now(at);
        EXPECT_EQ(sampler.level_at(1'000), pattern_bit(bit_index_at(at)));
    }
    EXPECT_EQ(line.reads_by_reader.load(), 2);
}

TEST_F(LineSamplerTest, TheSamplerParksWhenTheReadsStopAndStartsAgainAtTheNext) {
    sampler.level_at(tick(0));
    line.set_now(start_ns + 300'000'000);
    while (sampler.sampling()) std::this_thread::yield();
    // The next read, three seconds on, starts a new run.
    line.set_now(start_ns + 3'000'000'000);
    const std::uint64_t later = bit_index_at(line.now());
    EXPECT_EQ(sampler.level_at(tick(later)), pattern_bit(later));
    EXPECT_TRUE(sampler.sampling());
    run_time_to(line.now() + 20'000'000);
    EXPECT_EQ(right_bits(later + 1, later + ticks_in_20_ms), static_cast<int>(ticks_in_20_ms - 1));
}

TEST_F(LineSamplerTest, ALineThatFailsReadsClearFromThenOn) {
    sampler.level_at(tick(0));
    run_time_to(start_ns + 1'000'000);
    line.fails_from_ns.store(start_ns + 1'500'000);
    line.set_now(start_ns + 2'000'000);
    // Whichever thread meets the failure first, the line reads clear, even at moments that
    // were sampled before it.
    for (std::uint64_t k = 33; k < 60; ++k) EXPECT_FALSE(sampler.level_at(tick(k))) << k;
    EXPECT_FALSE(sampler.level_at(tick(5)));
}

}  // namespace
