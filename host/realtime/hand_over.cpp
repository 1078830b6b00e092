// The hand-over's table: every transition that changes something; any other event leaves the
// state as it is and asks for nothing.
#include "host/realtime/hand_over.h"

#include <array>
#include <optional>

namespace host {

namespace {

using State = HandOverState;
using Event = HandOverEvent;
using Actions = HandOverActions;

struct Transition {
    std::optional<State> from;  // none: from every state
    Event event;
    State next;
    Actions actions;
};

constexpr Actions run_raised = Actions::raise_device_thread | Actions::run_on_device;

constexpr std::array transitions{
    // Set before the device can ask, so that its very first request is answered.
    Transition{std::nullopt, Event::clock_starts, State::handed_to_device, Actions::none},
    Transition{std::nullopt, Event::device_declines, State::no_device, Actions::none},

    // Any request counts as one, even for nothing: a device that asks is there.
    Transition{State::clock_runs, Event::device_asks, State::clock_runs_device_asked,
               Actions::none},
    Transition{State::clock_runs, Event::device_asks_for_nothing, State::clock_runs_device_asked,
               Actions::none},
    Transition{State::handed_to_device, Event::device_asks, State::device_runs_asked, run_raised},
    Transition{State::handed_to_device_asked, Event::device_asks, State::device_runs_asked,
               run_raised},
    Transition{State::handed_to_device, Event::device_asks_for_nothing,
               State::handed_to_device_asked, Actions::none},
    Transition{State::device_runs, Event::device_asks, State::device_runs_asked,
               Actions::run_on_device},
    Transition{State::device_runs_asked, Event::device_asks, State::device_runs_asked,
               Actions::run_on_device},
    Transition{State::device_runs, Event::device_asks_for_nothing, State::device_runs_asked,
               Actions::none},

    // Ticks that must wait for their moments cannot run on the device's request.
    Transition{State::handed_to_device, Event::device_meets_live_line, State::clock_runs,
               Actions::wake_clock},
    Transition{State::handed_to_device_asked, Event::device_meets_live_line, State::clock_runs,
               Actions::wake_clock},
    Transition{State::device_runs, Event::device_meets_live_line, State::clock_runs,
               Actions::wake_clock},
    Transition{State::device_runs_asked, Event::device_meets_live_line, State::clock_runs,
               Actions::wake_clock},

    // The clock gives the batches to a device that asked, unless the ticks must keep wall
    // time; either way the request has been seen.
    Transition{State::clock_runs_device_asked, Event::clock_looks, State::handed_to_device,
               Actions::none},
    Transition{State::clock_runs_device_asked, Event::clock_looks_at_live_line, State::clock_runs,
               Actions::none},

    // A watch sees only the requests made during it; a device that made none has stopped
    // (unplugged, suspended), and the clock's thread takes the batches back.
    Transition{State::handed_to_device_asked, Event::watch_begins, State::handed_to_device,
               Actions::none},
    Transition{State::device_runs_asked, Event::watch_begins, State::device_runs, Actions::none},
    Transition{State::handed_to_device, Event::watch_bound_passes, State::clock_runs,
               Actions::none},
    Transition{State::device_runs, Event::watch_bound_passes, State::clock_runs, Actions::none},
};

}  // namespace

HandOverStep hand_over_step(HandOverState state, HandOverEvent event) {
    for (const Transition& transition : transitions) {
        if (transition.event == event && (!transition.from || *transition.from == state))
            return {transition.next, transition.actions};
    }
    return {state, Actions::none};
}

}  // namespace host
