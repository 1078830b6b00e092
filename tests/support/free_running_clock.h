// A clock thread that moves a machine's model time on without pacing, delivering the timer
// interrupts as fast as it can the way the real-time clock delivers them in use; foreground
// waits just yield. For tests of the model and the drivers under threads.
#pragma once

#include <atomic>
#include <thread>

#include "pcsim/clock.h"
#include "pcsim/machine.h"

namespace testsupport {

class FreeRunningClock final : public pcsim::Clock {
  public:
    explicit FreeRunningClock(pcsim::Machine& machine) : machine_(machine) {}
    ~FreeRunningClock() override { stop(); }
    FreeRunningClock(const FreeRunningClock&) = delete;
    FreeRunningClock& operator=(const FreeRunningClock&) = delete;

    void start() {
        machine_.cpu().set_threaded(true);
        machine_.set_clock(this);
        thread_ = std::thread([this] {
            while (!stopping_.load()) {
                machine_.advance_to(machine_.next_timer_interrupt());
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
    void idle_until(pcsim::Clocks) override { std::this_thread::yield(); }
    bool real_time() const override { return true; }

  private:
    pcsim::Machine& machine_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace testsupport
