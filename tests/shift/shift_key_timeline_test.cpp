// The left Shift key's timed changes: a tick gets the key as it was at its moment by the latest
// tie to the wall clock, the listener hears of each change once, and the oldest changes go.
#include "host/shift/shift_key_timeline.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

constexpr std::uint64_t ms_ns = 1'000'000;

// A tenth of a millisecond after `ms`, clear of the rounding between clocks and nanoseconds.
pcsim::Clocks clocks_at_ms(std::uint64_t ms) {
    return (ms * 10 + 1) * pcsim::timer_input_hz / 10'000;
}

class CountingListener final : public pcsim::InputChangeListener {
  public:
    void input_changed() override { ++calls; }
    std::atomic<int> calls{0};
};

TEST(ShiftKeyTimeline, ATickGetsTheKeyAsItWasAtItsMomentByTheLatestTie) {
    host::ShiftKeyTimeline timeline(false);
    timeline.changed(true, 1'500 * ms_ns);
    timeline.changed(false, 1'600 * ms_ns);
    timeline.changed(true, 2'000 * ms_ns);
    EXPECT_TRUE(timeline.down_at(0)) << "before any tie, as it is now";
    EXPECT_TRUE(timeline.down_now());

    // Model time 0 is 1 s of the monotonic clock.
    timeline.real_time_tied(0, 1'000 * ms_ns);
    const std::pair<std::uint64_t, bool> asks[] = {
        {0, false},   {499, false}, {500, true},   {599, true},
        {600, false}, {999, false}, {1'000, true}, {5'000, true},
    };
    for (const auto& [ms, down] : asks) EXPECT_EQ(timeline.down_at(clocks_at_ms(ms)), down) << ms;

    // A sound device made the model wait 300 ms: model time 1 s is now 2.3 s.
    timeline.real_time_tied(clocks_at_ms(1'000), 2'300 * ms_ns);
    EXPECT_TRUE(timeline.down_at(clocks_at_ms(0))) << "a tick before the tie counts from it";
    EXPECT_TRUE(timeline.down_at(clocks_at_ms(1'000)));
    timeline.real_time_tied(clocks_at_ms(1'000), 1'590 * ms_ns);
    EXPECT_TRUE(timeline.down_at(clocks_at_ms(1'000)));
    EXPECT_FALSE(timeline.down_at(clocks_at_ms(1'020)));
    EXPECT_TRUE(timeline.down_at(clocks_at_ms(1'450)));
}

TEST(ShiftKeyTimeline, TheListenerHearsOfEachChangeOnceUntilItIsTakenAway) {
    host::ShiftKeyTimeline timeline(false);
    CountingListener listener;
    timeline.tell_changes(&listener);
    timeline.changed(false);
    EXPECT_EQ(listener.calls.load(), 0) << "up again is no change";
    timeline.changed(true);
    timeline.changed(true);
    timeline.changed(false);
    EXPECT_EQ(listener.calls.load(), 2);
    timeline.tell_changes(nullptr);
    timeline.changed(true);
    EXPECT_EQ(listener.calls.load(), 2);
    EXPECT_TRUE(timeline.down_now());
}

TEST(ShiftKeyTimeline, AChangeTimedBeforeTheLastCountsAtTheLast) {
    host::ShiftKeyTimeline timeline(false);
    timeline.real_time_tied(0, 0);
    timeline.changed(true, 200 * ms_ns);
    timeline.changed(false, 100 * ms_ns);
    EXPECT_FALSE(timeline.down_at(clocks_at_ms(150)));
    EXPECT_FALSE(timeline.down_at(clocks_at_ms(250)));
}

TEST(ShiftKeyTimeline, TheOldestChangesGoAndTheirLastStateStays) {
    host::ShiftKeyTimeline timeline(false);
    timeline.real_time_tied(0, 0);
    const std::size_t changes = host::ShiftKeyTimeline::kept_changes + 3;
    for (std::size_t i = 1; i <= changes; ++i) timeline.changed(i % 2 == 1, i * ms_ns);
    // Kept: the changes from the fourth on; before them the key was as the third left it.
    EXPECT_TRUE(timeline.down_at(0));
    EXPECT_FALSE(timeline.down_at(clocks_at_ms(4)));
    EXPECT_EQ(timeline.down_at(clocks_at_ms(changes)), changes % 2 == 1);
}

}  // namespace
