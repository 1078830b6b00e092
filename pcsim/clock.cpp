// The manual clock.
#include "pcsim/clock.h"

#include <algorithm>

#include "pcsim/machine.h"

namespace pcsim {

void ManualClock::idle_until(Clocks limit) {
    // With a limit of 500 and an interrupt due at 300, time stops at 300.
    machine_.advance_to(std::min(limit, machine_.next_timer_interrupt()));
}

void ManualClock::advance(Clocks clocks) {
    machine_.advance_to(machine_.now() + clocks);
}

void ManualClock::step_ticks(std::uint64_t count) {
    // The due time is asked anew each round, since an interrupt handler may have changed the
    // timer's rate.
    for (std::uint64_t i = 0; i < count; ++i) machine_.advance_to(machine_.next_timer_interrupt());
}

}  // namespace pcsim
