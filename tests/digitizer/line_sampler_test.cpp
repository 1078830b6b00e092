// A live line followed by its own thread, both ways: sleeping in the driver's wait for each
// change, and reading at a pace where the driver has no wait. Reads that come late get the
// level of their moment, a catch-up makes the sampler answer up to a moment (and ends a wait
// that missed a change), reads the sampler cannot answer read the line, and the thread follows
// the reads (parks, starts again, stops when the line fails, ends at once on a quiet line).
// The line and its clock are the test's: time moves only when the test moves it, to the next
// moment the sampler waits for, once the sampler is seen to wait.
#include "host/digitizer/line_sampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pcsim/types.h"

namespace {

using host::LineSampler;
using host::SampledLine;
using Nanoseconds = LineSampler::Nanoseconds;

constexpr pcsim::Clocks tick_clocks = 72;
constexpr Nanoseconds start_ns = 5'000'000'000;
constexpr std::uint64_t no_bit = ~std::uint64_t{0};

// The bit of a line that changes once a tick, half a tick after each tick's moment (so that
// every moment asked lies mid-bit), counted from `start_ns`.
std::uint64_t bit_index_at(Nanoseconds at) {
    const Nanoseconds since = at - start_ns;
    return (since * pcsim::timer_input_hz + tick_clocks * 500'000'000) /
           (tick_clocks * 1'000'000'000);
}

// When bit `index` (from 1) begins.
Nanoseconds start_of_bit(std::uint64_t index) {
    const std::uint64_t scaled = index * tick_clocks * 1'000'000'000 - tick_clocks * 500'000'000;
    return start_ns + (scaled + pcsim::timer_input_hz - 1) / pcsim::timer_input_hz;
}

bool pattern_bit(std::uint64_t index) {
    return ((index * 2'654'435'761u) >> 11 & 1) != 0;
}

// The test's line: the pattern's bits (held at the last one from `quiet_from_bit` on), its
// changes counted, a wait that returns at the next change, and a sleep that returns once the
// test's clock reaches it. The test moves the clock only while the sampler waits or sleeps.
class TestLine final : public SampledLine {
  public:
    explicit TestLine(bool has_wait) : has_wait_(has_wait) {}

    Nanoseconds now() override { return now_.load(); }
    void sleep_until(Nanoseconds at) override {
        std::unique_lock lock(mutex_);
        asleep_until_ = at;
        changed_.notify_all();
        changed_.wait(lock, [&] { return (!held_ && now_.load() >= at) || end_asked_; });
        asleep_until_ = 0;
        end_asked_ = false;
    }
    bool read(bool& level) override {
        if (std::this_thread::get_id() == reader_) ++reads_by_reader;
        std::lock_guard lock(mutex_);
        if (fails_from_ns != 0 && now_.load() >= fails_from_ns) return false;
        level = level_locked();
        return true;
    }
    bool count_changes(std::uint64_t& count) override {
        if (!has_wait_) return false;
        std::lock_guard lock(mutex_);
        count = count_locked();
        return true;
    }
    Wait wait_for_change() override {
        if (!has_wait_) return Wait::unsupported;
        std::unique_lock lock(mutex_);
        wait_from_ = count_locked();
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return (!held_ && count_locked() != wait_from_) || end_asked_; });
        waiting_ = false;
        end_asked_ = false;
        return fails_from_ns != 0 && now_.load() >= fails_from_ns ? Wait::failed : Wait::changed;
    }
    void end_wait(pthread_t) override {
        std::lock_guard lock(mutex_);
        ++end_waits;
        if (lose_ends > 0) {
            --lose_ends;
            return;
        }
        end_asked_ = true;
        changed_.notify_all();
    }

    // The test's side. Waits until the sampler waits for something the line has not done yet
    // (or is held, or `parked` says it sampled no more), then gives the time the sampler waits
    // for: its sleep's end, or the next change.
    Nanoseconds next_awaited(const std::function<bool()>& parked) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return idle_locked(); });
        while (!idle_locked() && !parked()) {
            changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return idle_locked(); });
        }
        if (asleep_until_ != 0 && !held_) return asleep_until_;
        if (waiting_ && !held_) return next_change_locked();
        return 0;
    }
    void set_now(Nanoseconds at) {
        std::lock_guard lock(mutex_);
        now_.store(at);
        changed_.notify_all();
    }
    void hold_sampler(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    // A change that the wait under way does not see: it came as the wait began, after the
    // sampler's last look at the line.
    void change_unseen() {
        std::lock_guard lock(mutex_);
        ++extra_changes_;
        wait_from_ = count_locked();
    }
    bool level_now() {
        std::lock_guard lock(mutex_);
        return level_locked();
    }
    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    std::atomic<int> reads_by_reader{0};
    std::atomic<int> end_waits{0};
    int lose_ends = 0;  // under mutex_: ends of a wait lost, as a signal sent before it began
    std::atomic<Nanoseconds> fails_from_ns{0};
    std::uint64_t quiet_from_bit = no_bit;  // set before the sampler starts

  private:
    std::uint64_t bit_now_locked() const {
        return std::min(bit_index_at(now_.load()), quiet_from_bit);
    }
    bool level_locked() const { return pattern_bit(bit_now_locked()) != (extra_changes_ % 2 != 0); }
    std::uint64_t count_locked() {
        const std::uint64_t bit = bit_now_locked();
        while (counted_to_ < bit) {
            ++counted_to_;
            if (pattern_bit(counted_to_) != pattern_bit(counted_to_ - 1)) ++pattern_changes_;
        }
        return pattern_changes_ + extra_changes_;
    }
    Nanoseconds next_change_locked() const {
        std::uint64_t bit = bit_now_locked() + 1;
        if (bit > quiet_from_bit) return 0;
        while (pattern_bit(bit) == pattern_bit(bit - 1) && bit < quiet_from_bit) ++bit;
        return start_of_bit(bit);
    }
    bool idle_locked() {
        if (held_) return true;
        if (asleep_until_ != 0) return asleep_until_ > now_.load() && !end_asked_;
        return waiting_ && !end_asked_ && count_locked() == wait_from_;
    }

    const bool has_wait_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<Nanoseconds> now_{start_ns};
    Nanoseconds asleep_until_ = 0;
    bool waiting_ = false;
    bool held_ = false;
    bool end_asked_ = false;
    std::uint64_t wait_from_ = 0;
    std::uint64_t extra_changes_ = 0;
    std::uint64_t counted_to_ = 0;
    std::uint64_t pattern_changes_ = 0;
    std::thread::id reader_ = std::this_thread::get_id();
};

LineSampler::Timing test_timing() {
    LineSampler::Timing timing;
    timing.read_period_ns = 10'000;
    // Waits measured on the machine's clock, long enough for a loaded one: a catch-up that
    // gives up early would only make a test fail, never pass.
    timing.longest_catch_up_ns = 20'000'000'000;
    timing.nudge_after_ns = 1'000'000;
    return timing;
}

// The model time of tick `k` of a line tied at tick 0 = start_ns.
pcsim::Clocks tick(std::uint64_t k) {
    return 1'000 + k * tick_clocks;
}

// Ticks 60.34 us apart: 20 ms is 331 of them.
constexpr std::uint64_t ticks_in_20_ms = 331;

// Moves the line's time to `until`, to each moment the sampler waits for on the way.
void run_line_to(TestLine& line, const LineSampler& sampler, Nanoseconds until) {
    for (;;) {
        const Nanoseconds awaited = line.next_awaited([&] { return sampler.parked(); });
        if (awaited == 0 || awaited > until) break;
        line.set_now(awaited);
    }
    line.set_now(until);
    line.next_awaited([&] { return sampler.parked(); });
}

struct Way {
    const char* name;
    bool has_wait;
};

void PrintTo(const Way& way, std::ostream* out) {
    *out << way.name;
}

class LineSamplerTest : public ::testing::TestWithParam<Way> {
  protected:
    LineSamplerTest() : line(GetParam().has_wait) {}

    void start() {
        sampler.emplace(line, test_timing());
        sampler->tie_to_real_time(tick(0), start_ns);
    }

    void run_time_to(Nanoseconds until) { run_line_to(line, *sampler, until); }

    // Reads ticks [from, to) and counts those that gave the pattern's bit of their tick.
    int right_bits(std::uint64_t from, std::uint64_t to) {
        int right = 0;
        for (std::uint64_t k = from; k < to; ++k)
            right += sampler->level_at(tick(k)) == pattern_bit(k) ? 1 : 0;
        return right;
    }

    TestLine line;
    std::optional<LineSampler> sampler;
};

INSTANTIATE_TEST_SUITE_P(BothWays, LineSamplerTest,
                         ::testing::Values(Way{"WaitingForChanges", true},
                                           Way{"ReadingAtAPace", false}),
                         [](const auto& way) { return std::string(way.param.name); });

TEST_P(LineSamplerTest, ReadsThatComeLateGetTheLevelOfTheirMoment) {
    start();
    run_time_to(start_ns + 20'000'000);
    EXPECT_EQ(sampler->waits_for_changes(), GetParam().has_wait);
    // All 20 ms of ticks read at once, the first of them 20 ms late: none reads the line.
    EXPECT_EQ(right_bits(1, ticks_in_20_ms), static_cast<int>(ticks_in_20_ms - 1));
    EXPECT_EQ(line.reads_by_reader.load(), 0);
}

TEST_P(LineSamplerTest, AMomentTheHeldSamplerHasNotSeenReadsTheLine) {
    start();
    run_time_to(start_ns + 1'000'000);
    line.hold_sampler(true);
    // Tick 100, 6.03 ms on: the sampler, held, has not seen the line so far.
    line.set_now(start_ns + 6'040'000);
    EXPECT_EQ(sampler->level_at(tick(100)), pattern_bit(100));
    EXPECT_EQ(line.reads_by_reader.load(), 1);
    line.hold_sampler(false);
}

TEST_P(LineSamplerTest, AReadAheadOfItsMomentReadsTheLineAndMovesNothing) {
    start();
    run_time_to(start_ns + 1'000'000);
    // Ticks 100 to 110 run at once 1 ms in, 5 ms ahead of their time, as a batch that began
    // before the recording's rate was set would run them.
    const bool now_level = line.level_now();
    for (std::uint64_t k = 100; k < 110; ++k) EXPECT_EQ(sampler->level_at(tick(k)), now_level);
    // The ticks after them, read late, still get their own moments.
    run_time_to(start_ns + 30'000'000);
    EXPECT_EQ(right_bits(110, 110 + ticks_in_20_ms), static_cast<int>(ticks_in_20_ms));
}

TEST_P(LineSamplerTest, TheSamplerParksWhenTheReadsStopAndStartsAgainAtTheNext) {
    start();
    sampler->level_at(tick(0));
    run_time_to(start_ns + 300'000'000);
    EXPECT_FALSE(sampler->sampling());
    // The next read, three seconds on, reads the line and starts a new run, which a catch-up
    // waits for; the reads after it are answered from that run.
    line.set_now(start_ns + 3'000'000'000);
    const std::uint64_t later = bit_index_at(line.now());
    EXPECT_EQ(sampler->level_at(tick(later)), pattern_bit(later));
    sampler->catch_up_to(line.now());
    EXPECT_TRUE(sampler->sampling());
    const int reads_before = line.reads_by_reader.load();
    run_time_to(line.now() + 20'000'000);
    EXPECT_EQ(right_bits(later + 1, later + ticks_in_20_ms), static_cast<int>(ticks_in_20_ms - 1));
    EXPECT_EQ(line.reads_by_reader.load(), reads_before);
}

TEST_P(LineSamplerTest, ALineThatFailsReadsClearFromThenOn) {
    start();
    run_time_to(start_ns + 1'000'000);
    line.fails_from_ns.store(start_ns + 1'500'000);
    run_time_to(start_ns + 2'000'000);
    // Whichever thread meets the failure first, the line reads clear, even at moments that
    // were sampled before it, and a catch-up does not wait for the sampler.
    sampler->catch_up_to(start_ns + 2'000'000);
    for (std::uint64_t k = 33; k < 60; ++k) EXPECT_FALSE(sampler->level_at(tick(k))) << k;
    EXPECT_FALSE(sampler->level_at(tick(5)));
}

// The line stops changing 1 ms in; the sampler waits for its next change.
class QuietLineTest : public ::testing::Test {
  protected:
    QuietLineTest() { line.quiet_from_bit = bit_index_at(start_ns + 1'000'000); }

    TestLine line{true};
};

TEST_F(QuietLineTest, ACatchUpAnswersAQuietLineUpToItsMomentWithoutWakingTheSampler) {
    LineSampler sampler(line, test_timing());
    sampler.tie_to_real_time(tick(0), start_ns);
    run_line_to(line, sampler, start_ns + 8'000'000);
    ASSERT_LT(sampler.sampled_until(), start_ns + 2'000'000);
    // One look at the line's count and level tells the catch-up that nothing changed.
    sampler.catch_up_to(start_ns + 8'000'000);
    EXPECT_GE(sampler.sampled_until(), start_ns + 8'000'000);
    EXPECT_EQ(line.reads_by_reader.load(), 1);
    EXPECT_EQ(line.end_waits.load(), 0);
    const std::uint64_t last = line.quiet_from_bit;
    for (std::uint64_t k = last; k < last + 100; ++k)
        EXPECT_EQ(sampler.level_at(tick(k)), pattern_bit(last)) << k;
    EXPECT_EQ(line.reads_by_reader.load(), 1);
}

TEST_F(QuietLineTest, ACatchUpEndsAWaitThatBeganJustAfterAChange) {
    LineSampler sampler(line, test_timing());
    sampler.tie_to_real_time(tick(0), start_ns);
    run_line_to(line, sampler, start_ns + 2'000'000);
    const bool before = line.level_now();
    line.change_unseen();
    line.set_now(start_ns + 3'000'000);
    // The catch-up finds the line unlike the sampler's last look, and ends the wait that would
    // otherwise last until the next change: the sampler notes the change as it wakes.
    sampler.catch_up_to(start_ns + 3'000'000);
    EXPECT_GE(line.end_waits.load(), 1);
    EXPECT_GE(sampler.sampled_until(), start_ns + 3'000'000);
    run_line_to(line, sampler, start_ns + 4'000'000);
    sampler.catch_up_to(start_ns + 4'000'000);
    // Tick 58, 3.5 ms on.
    EXPECT_EQ(sampler.level_at(tick(58)), !before);
}

TEST_F(QuietLineTest, TheSamplerEndsWhileItWaitsOnAQuietLineThoughTheFirstEndIsLost) {
    line.lose_ends = 1;
    {
        LineSampler sampler(line, test_timing());
        sampler.tie_to_real_time(tick(0), start_ns);
        run_line_to(line, sampler, start_ns + 5'000'000);
        ASSERT_TRUE(line.waiting());
    }
    EXPECT_GE(line.end_waits.load(), 2);
}

TEST(LineSampler, WithoutATieNothingSamplesAndEveryReadTakesTheLineAsItIs) {
    TestLine line(true);
    LineSampler sampler(line, test_timing());
    for (const Nanoseconds at : {start_ns + 1'020'000, start_ns + 7'020'000}) {
        line.set_now(at);
        EXPECT_EQ(sampler.level_at(1'000), pattern_bit(bit_index_at(at)));
    }
    EXPECT_FALSE(sampler.sampling());
    EXPECT_EQ(line.reads_by_reader.load(), 2);
}

}  // namespace
