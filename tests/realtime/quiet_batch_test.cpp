// The real-time clock's quiet batches: while the timer runs at the standard rate and the left
// Shift source tells of its changes, the clock sleeps up to a second at a time, wakes at a change
// and answers each tick for its own moment, so that the tick after a press is the first to see it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/realtime/realtime_clock.h"
#include "host/shift/shift_key_timeline.h"
#include "pcsim/keyboard.h"
#include "pcsim/machine.h"

namespace {

using namespace std::chrono_literals;

// Sound that nobody hears, or (`pacing`) an output that keeps the model in step with the wall
// clock itself while it holds no device, as the resident player's output does between clips.
class SilentOutput final : public host::BatchOutput {
  public:
    explicit SilentOutput(bool pacing) : pacing_(pacing) {}
    void render_until(pcsim::Clocks until) override {
        if (!anchor_) anchor_ = {until, std::chrono::steady_clock::now()};
        rendered_ = until;
    }
    void flush() override {}
    bool paces() const override { return pacing_; }
    bool at_rest() override { return true; }
    void wait_until_wanted() override {
        const auto since =
            std::chrono::nanoseconds(pcsim::nanoseconds_from_clocks(rendered_ - anchor_->first));
        std::this_thread::sleep_until(anchor_->second + since);
    }

  private:
    bool pacing_;
    pcsim::Clocks rendered_ = 0;
    std::optional<std::pair<pcsim::Clocks, std::chrono::steady_clock::time_point>> anchor_;
};

// A left Shift that the test presses, timed as a source that follows the key on its own thread
// does; `tells` false makes it one that only knows the key when asked.
class TimedTestShift final : public pcsim::ShiftKeySource {
  public:
    explicit TimedTestShift(bool tells) : tells_(tells) {}
    bool left_shift_down() override { return timeline.down_now(); }
    bool left_shift_down_at(pcsim::Clocks when) override { return timeline.down_at(when); }
    bool tell_changes(pcsim::InputChangeListener* listener) override {
        if (tells_) timeline.tell_changes(listener);
        return tells_;
    }
    void real_time_tied(pcsim::Clocks model_time, std::uint64_t monotonic_ns) override {
        timeline.real_time_tied(model_time, monotonic_ns);
        std::lock_guard lock(mutex);
        tie = {model_time, monotonic_ns};
    }
    std::pair<pcsim::Clocks, std::uint64_t> latest_tie() {
        std::lock_guard lock(mutex);
        return tie;
    }

    host::ShiftKeyTimeline timeline{false};

  private:
    bool tells_;
    std::mutex mutex;
    std::pair<pcsim::Clocks, std::uint64_t> tie{0, 0};
};

// What each user tick saw: its model time, the left Shift bit, and when it ran.
struct SeenTick {
    pcsim::Clocks when;
    bool down;
    std::uint64_t ran_ns;
};

class QuietBatches : public ::testing::TestWithParam<bool> {
  protected:
    void start(bool source_tells) {
        shift_.emplace(source_tells);
        machine_.keyboard().connect_left_shift(&*shift_);
        const pcsim::FarPtr hook = machine_.vectors().add_native("test tick hook", [this](auto&) {
            constexpr auto bit = static_cast<std::uint8_t>(pcsim::ShiftBit::left_shift);
            std::lock_guard lock(mutex_);
            ticks_.push_back({machine_.now(), (machine_.keyboard().shift_state() & bit) != 0,
                              host::ShiftKeyTimeline::monotonic_now_ns()});
        });
        machine_.dos().set_vector(0x1C, hook);
        clock_.set_idle_batch_clocks(pcsim::Pit::standard_divisor);
        clock_.set_quiet_batch_clocks(host::RealTimeClock::longest_quiet_batch_clocks);
        clock_.start();
    }
    void TearDown() override {
        clock_.stop();
        machine_.keyboard().connect_left_shift(nullptr);
    }
    std::vector<SeenTick> ticks() {
        std::lock_guard lock(mutex_);
        return ticks_;
    }
    // The first tick that saw the key down, waiting a bounded time for it.
    std::optional<SeenTick> first_down_tick() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const SeenTick& tick : ticks())
                if (tick.down) return tick;
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    pcsim::Machine machine_;
    SilentOutput output_{GetParam()};
    host::RealTimeClock clock_{machine_, output_};
    std::optional<TimedTestShift> shift_;
    std::mutex mutex_;
    std::vector<SeenTick> ticks_;
};

TEST_P(QuietBatches, OnlyASourceThatTellsOfItsChangesLetsTheBatchesGrowToASecond) {
    for (const bool tells : {true, false}) {
        SCOPED_TRACE(tells ? "a source that tells" : "a source that is only asked");
        start(tells);
        const std::uint64_t before = clock_.batches_seen();
        std::this_thread::sleep_for(2500ms);
        const std::uint64_t batches = clock_.batches_seen() - before;
        clock_.stop();
        // 18.2 ticks a second: one batch for each without quiet batches, one a second with.
        if (tells) {
            EXPECT_LE(batches, 4u);
        } else {
            EXPECT_GE(batches, 20u);
        }
        EXPECT_GE(ticks().size(), 30u) << "the ticks ran all the same";
        machine_.keyboard().connect_left_shift(nullptr);
        std::lock_guard lock(mutex_);
        ticks_.clear();
    }
}

TEST_P(QuietBatches, APressDuringAQuietBatchIsSeenByTheTickAfterItAndSoon) {
    start(true);
    // Just after a quiet batch: the next would end a second later.
    const std::uint64_t seen = clock_.batches_seen();
    std::this_thread::sleep_for(1200ms);
    const auto batch_deadline = std::chrono::steady_clock::now() + 10s;
    while (clock_.batches_seen() == seen && std::chrono::steady_clock::now() < batch_deadline)
        std::this_thread::sleep_for(1ms);
    const std::uint64_t before_quiet = clock_.batches_seen();
    while (clock_.batches_seen() == before_quiet &&
           std::chrono::steady_clock::now() < batch_deadline)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
    // Mid-way through a quiet batch, whose tie holds until the press.
    const auto [tie_model, tie_ns] = shift_->latest_tie();
    const std::uint64_t pressed_ns = host::ShiftKeyTimeline::monotonic_now_ns();
    shift_->timeline.changed(true, pressed_ns);

    const auto down = first_down_tick();
    ASSERT_TRUE(down) << "no tick saw the press";
    const pcsim::Clocks pressed =
        tie_model + (pressed_ns - tie_ns) / 1'000 * pcsim::timer_input_hz / 1'000'000;
    EXPECT_GE(down->when, pressed) << "a tick before the press saw it";
    EXPECT_LE(down->when, pressed + pcsim::Pit::standard_divisor) << "the tick after it did not";
    // Every tick before the press saw the key up, though they ran after it.
    for (const SeenTick& tick : ticks()) {
        if (tick.when < pressed) {
            EXPECT_FALSE(tick.down) << tick.when;
        }
    }
    // A quiet batch not woken by the press would have held the tick back up to a second.
    EXPECT_LT(down->ran_ns - pressed_ns, 500'000'000u);
}

// The sound written up to a stop must last as long as the program ran.
TEST_P(QuietBatches, AStopDuringAQuietBatchBringsTheModelToThePresent) {
    start(true);
    const pcsim::Clocks started = machine_.now();
    std::this_thread::sleep_for(600ms);
    clock_.stop();
    // The quiet batches tie the model to the wall clock when the first of them begins, which
    // may come a little after `started` was read (an ordinary batch can still be ending): up
    // to a tick of the 600 ms can fall before the tie. A stop that left the model where the
    // quiet batch began would have it hardly past `started`.
    EXPECT_GE(machine_.now() - started, pcsim::clocks_from_ms(600) - pcsim::Pit::standard_divisor);
    EXPECT_LT(machine_.now() - started, host::RealTimeClock::longest_quiet_batch_clocks);
}

INSTANTIATE_TEST_SUITE_P(EitherOutput, QuietBatches, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& pacing) {
                             return pacing.param ? "PacingWithoutADevice" : "Unheard";
                         });

}  // namespace
