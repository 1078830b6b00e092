// The hand-over of the batches between the clock's thread and the sound device's, as its table
// of transitions: every state against the events that move it, and the events that must not.
#include "host/realtime/hand_over.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using host::HandOverActions;
using host::HandOverEvent;
using host::HandOverState;

using S = HandOverState;
using E = HandOverEvent;
using A = HandOverActions;

struct Row {
    S state;
    E event;
    S next;
    A actions;
};

constexpr A raise_and_run = A::raise_device_thread | A::run_on_device;

constexpr std::array rows{
    // A start hands the batches to the device, whatever the last run left; a device that is
    // not there declines them for good.
    Row{S::clock_runs, E::clock_starts, S::handed_to_device, A::none},
    Row{S::device_runs_asked, E::clock_starts, S::handed_to_device, A::none},
    Row{S::no_device, E::clock_starts, S::handed_to_device, A::none},
    Row{S::handed_to_device, E::device_declines, S::no_device, A::none},
    Row{S::no_device, E::device_asks, S::no_device, A::none},
    Row{S::no_device, E::clock_looks, S::no_device, A::none},

    // The device's first batch after a hand-over raises its thread, the later ones do not.
    Row{S::handed_to_device, E::device_asks, S::device_runs_asked, raise_and_run},
    Row{S::handed_to_device_asked, E::device_asks, S::device_runs_asked, raise_and_run},
    Row{S::device_runs, E::device_asks, S::device_runs_asked, A::run_on_device},
    Row{S::device_runs_asked, E::device_asks, S::device_runs_asked, A::run_on_device},
    // A request for nothing runs nothing and raises nothing, but shows the device is there.
    Row{S::handed_to_device, E::device_asks_for_nothing, S::handed_to_device_asked, A::none},
    Row{S::device_runs, E::device_asks_for_nothing, S::device_runs_asked, A::none},
    Row{S::device_runs_asked, E::device_asks_for_nothing, S::device_runs_asked, A::none},

    // While the clock's thread runs the batches, a request is only noted, and the clock gives
    // them to the device when it next looks, unless the ticks must keep wall time.
    Row{S::clock_runs, E::device_asks, S::clock_runs_device_asked, A::none},
    Row{S::clock_runs, E::device_asks_for_nothing, S::clock_runs_device_asked, A::none},
    Row{S::clock_runs_device_asked, E::device_asks, S::clock_runs_device_asked, A::none},
    Row{S::clock_runs_device_asked, E::clock_looks, S::handed_to_device, A::none},
    Row{S::clock_runs_device_asked, E::clock_looks_at_live_line, S::clock_runs, A::none},
    Row{S::clock_runs, E::clock_looks, S::clock_runs, A::none},
    Row{S::device_runs, E::clock_looks, S::device_runs, A::none},

    // A live line met on the device gives the batches back and wakes the watching clock.
    Row{S::device_runs_asked, E::device_meets_live_line, S::clock_runs, A::wake_clock},
    Row{S::device_runs, E::device_meets_live_line, S::clock_runs, A::wake_clock},
    Row{S::handed_to_device, E::device_meets_live_line, S::clock_runs, A::wake_clock},
    Row{S::clock_runs, E::device_meets_live_line, S::clock_runs, A::none},

    // A watch counts the requests made during it: a device silent through a whole watch is
    // taken as gone, one that asked keeps the batches.
    Row{S::device_runs_asked, E::watch_begins, S::device_runs, A::none},
    Row{S::handed_to_device_asked, E::watch_begins, S::handed_to_device, A::none},
    Row{S::device_runs, E::watch_bound_passes, S::clock_runs, A::none},
    Row{S::handed_to_device, E::watch_bound_passes, S::clock_runs, A::none},
    Row{S::device_runs_asked, E::watch_bound_passes, S::device_runs_asked, A::none},
    Row{S::handed_to_device_asked, E::watch_bound_passes, S::handed_to_device_asked, A::none},
    // The device gave the batches back during the watch: its end changes nothing, and a
    // request after the hand-back is kept for the clock's next look.
    Row{S::clock_runs, E::watch_bound_passes, S::clock_runs, A::none},
    Row{S::clock_runs_device_asked, E::watch_bound_passes, S::clock_runs_device_asked, A::none},
};

TEST(HandOver, EachStateAndEventGivesItsNextStateAndActions) {
    for (const Row& row : rows) {
        const host::HandOverStep step = host::hand_over_step(row.state, row.event);
        EXPECT_EQ(step.next, row.next)
            << "state " << static_cast<int>(row.state) << ", event " << static_cast<int>(row.event);
        EXPECT_EQ(step.actions, row.actions)
            << "state " << static_cast<int>(row.state) << ", event " << static_cast<int>(row.event);
    }
}

}  // namespace
