// A clock thread that moves a machine's model time on without pacing, delivering the timer
// interrupts as fast as it can the way the real-time clock delivers them in use; foreground
// waits just yield. For tests of the model and the drivers under threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "pcsim/clock.h"
#include "pcsim/machine.h"

namespace testsupport {

class FreeRunningClock final : public pcsim::Clock {
  public:
    static constexpr pcsim::Clocks unbounded = std::numeric_limits<pcsim::Clocks>::max();

    // With a `lead`, time never runs further than that past the moment the foreground last
    // waited, as a sound device's queue holds a real clock back: a streaming driver's reads and
    // writes then keep up however the threads are scheduled.
    explicit FreeRunningClock(pcsim::Machine& machine, pcsim::Clocks lead = unbounded)
        : machine_(machine), lead_(lead) {}
    ~FreeRunningClock() override { stop(); }
    FreeRunningClock(const FreeRunningClock&) = delete;
    FreeRunningClock& operator=(const FreeRunningClock&) = delete;

    void start() {
        allow_from_now();
        machine_.cpu().set_threaded(true);
        machine_.set_clock(this);
        thread_ = std::thread([this] {
            while (!stopping_.load()) {
                const pcsim::Clocks next = machine_.next_timer_interrupt();
                const pcsim::Clocks allowed = allowed_.load();
                if (next <= allowed) machine_.advance_to(std::min(allowed, next + batch));
                std::this_thread::yield();
            }
        });
    }
    void stop() {
        if (!thread_.joinable()) return;
        stopping_.store(true);
        thread_.join();
        machine_.set_clock(nullptr);
        machine_.cpu().set_threaded(false);
    }
    void idle_until(pcsim::Clocks) override {
        allow_from_now();
        std::this_thread::yield();
    }
    bool real_time() const override { return true; }

  private:
    // The ticks of up to a millisecond of model time run together, as the real-time clock runs
    // them in batches: a yield after every tick would make each one wait for a time slice on a
    // busy machine, and a clip of 45,000 ticks would take minutes. The foreground still gets
    // in between any two ticks, since each tick takes the interrupt lock of its own.
    static constexpr pcsim::Clocks batch = 1'193;

    void allow_from_now() {
        const pcsim::Clocks now = machine_.now();
        allowed_.store(lead_ > unbounded - now ? unbounded : now + lead_);
    }

    pcsim::Machine& machine_;
    const pcsim::Clocks lead_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<pcsim::Clocks> allowed_{0};
};

}  // namespace testsupport
