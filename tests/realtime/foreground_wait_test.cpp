// The foreground's waits on the real-time clock: each ends at the next batch that can have
// changed what it looks at, never in between and never one batch late; a wait with a limit
// ends with a batch cut at that very model time; a failed batch ends a wait that has no bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "host/realtime/realtime_clock.h"
#include "pcsim/machine.h"
#include "tests/realtime/failing_output.h"

namespace {

// Where nothing is heard: the clock runs its own batches by the wall clock. Notes where each
// batch ended.
class UnheardOutput final : public host::BatchOutput {
  public:
    void render_until(pcsim::Clocks until) override {
        std::lock_guard lock(mutex_);
        ends_.push_back(until);
    }
    void flush() override {}
    bool paces() const override { return false; }
    std::vector<pcsim::Clocks> ends() const {
        std::lock_guard lock(mutex_);
        return ends_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<pcsim::Clocks> ends_;
};

void set_fast_timer(pcsim::Machine& machine) {
    machine.cpu().cli();
    machine.out8(0x43, 0x34);
    machine.out8(0x40, 0x48);
    machine.out8(0x40, 0x00);
    machine.cpu().sti();
}

TEST(ForegroundWait, AWaitWhileLooksOnceForEachBatchAndMissesNone) {
    // At the fast rate, as a driver's service wait runs: a wait that woke in slices would look
    // many times per batch; one that took its count of batches after its look would sleep
    // through the batch it wanted and look for the first time a batch late.
    for (const bool fast : {false, true}) {
        pcsim::Machine machine;
        UnheardOutput output;
        host::RealTimeClock clock(machine, output);
        clock.start();
        if (fast) set_fast_timer(machine);
        const std::uint64_t first = clock.batches_seen();
        const pcsim::Clocks end = machine.now() + pcsim::clocks_from_ms(300);
        int looks = 0;
        machine.wait_while([&] {
            ++looks;
            return machine.now() < end;
        });
        const auto batches = static_cast<int>(clock.batches_seen() - first);
        clock.stop();
        EXPECT_GT(batches, 0) << fast;
        EXPECT_LE(looks, batches + 2) << fast;
    }
}

TEST(ForegroundWait, AWaitWithALimitEndsWithABatchCutAtIt) {
    pcsim::Machine machine;
    UnheardOutput output;
    host::RealTimeClock clock(machine, output);
    clock.start();
    set_fast_timer(machine);
    // Limits that fall inside a batch, as a recording's end does.
    for (const pcsim::Clocks wait :
         {pcsim::clocks_from_ms(7), pcsim::Clocks{12'345}, pcsim::clocks_from_ms(45)}) {
        const pcsim::Clocks end = machine.now() + wait;
        while (machine.now() < end) machine.idle(end - machine.now());
        const auto ends = output.ends();
        EXPECT_NE(std::find(ends.begin(), ends.end(), end), ends.end()) << wait;
    }
    clock.stop();
}

using realtimetest::FailingOutput;

TEST(ForegroundWait, AFailedBatchEndsEveryKindOfWait) {
    // No batch comes after the failure: a wait that only ended at a batch would last for ever.
    const std::vector<std::function<void(pcsim::Machine&, host::RealTimeClock&)>> waits = {
        [](pcsim::Machine& machine, host::RealTimeClock&) { machine.idle(); },
        [](pcsim::Machine& machine, host::RealTimeClock&) { machine.sleep_ms(60'000); },
        [](pcsim::Machine& machine, host::RealTimeClock& clock) {
            clock.rest_until(machine.now() + pcsim::clocks_from_ms(60'000), 60'000, -1);
        },
    };
    for (std::size_t kind = 0; kind < waits.size(); ++kind) {
        pcsim::Machine machine;
        FailingOutput output;
        host::RealTimeClock clock(machine, output);
        clock.start();
        EXPECT_THROW(for (;;) waits[kind](machine, clock), std::bad_alloc) << kind;
        clock.stop();
    }
}

}  // namespace
