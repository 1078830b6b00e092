// DosSleep on a real-time clock: the clock thread moves model time on at any moment, also
// between the sleep's look at the time and its wait. Played here on one thread: a clock that
// carries time past the end of the sleep just as the sleep is about to wait, and a console that
// notes how long it is asked to wait for a key.
#include <gtest/gtest.h>

#include <algorithm>

#include "pcsim/clock.h"
#include "pcsim/host_links.h"
#include "pcsim/machine.h"

namespace {

using pcsim::Clocks;

// Each time the foreground is about to wait, model time moves on by `step`.
class JumpingClock final : public pcsim::Clock {
  public:
    JumpingClock(pcsim::Machine& machine, Clocks step) : machine_(machine), step_(step) {}
    void idle_until(Clocks) override {}
    bool real_time() const override { return true; }
    void foreground_waits() override { machine_.advance_to(machine_.now() + step_); }

  private:
    pcsim::Machine& machine_;
    Clocks step_;
};

class WaitNotingConsole final : public pcsim::HostConsole {
  public:
    void pump_input(pcsim::Machine&, int max_wait_ms) override {
        longest_wait_ms = std::max(longest_wait_ms, max_wait_ms);
    }
    void video_changed(pcsim::Machine&) override {}
    int longest_wait_ms = 0;
};

TEST(DosSleepOnARealTimeClock, TimeThatPassesTheEndJustBeforeTheWaitEndsTheSleep) {
    // Steps that land short of the end, exactly on it and past it.
    for (const std::uint32_t step_ms : {300u, 500u, 700u, 2'000u}) {
        pcsim::Machine machine;
        JumpingClock clock(machine, pcsim::clocks_from_ms(step_ms));
        WaitNotingConsole console;
        machine.set_clock(&clock);
        machine.set_console(&console);
        const Clocks start = machine.now();
        machine.sleep_ms(1'000);
        EXPECT_GE(machine.now() - start, pcsim::clocks_from_ms(1'000)) << step_ms;
        // Never a wait for a key longer than the sleep itself.
        EXPECT_LE(console.longest_wait_ms, 1'000) << step_ms;
        machine.set_console(nullptr);
        machine.set_clock(nullptr);
    }
}

}  // namespace
