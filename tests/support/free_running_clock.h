// A clock thread that moves a machine's model time on without pacing, delivering the timer
// interrupts as fast as it can the way the real-time clock delivers them in use; a foreground
// wait lasts until the next one. For tests of the model and the drivers under threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>

#include "pcsim/clock.h"
#include "pcsim/machine.h"

namespace testsupport {

class FreeRunningClock final : public pcsim::Clock {
  public:
    static constexpr pcsim::Clocks unbounded = std::numeric_limits<pcsim::Clocks>::max();

    // With a `lead`, time never runs further than that past the moment the foreground last
    // waited (or to the next timer interrupt, if that is further), as a sound device's queue
    // holds a real clock back: a streaming driver's reads and writes then keep up however the
    // threads are scheduled.
    explicit FreeRunningClock(pcsim::Machine& machine, pcsim::Clocks lead = unbounded)
        : machine_(machine), lead_(lead) {}
    ~FreeRunningClock() override { stop(); }
    FreeRunningClock(const FreeRunningClock&) = delete;
    FreeRunningClock& operator=(const FreeRunningClock&) = delete;

    void start() {
        {
            std::lock_guard lock(mutex_);
            allow_from_now();
        }
        machine_.cpu().set_threaded(true);
        machine_.set_clock(this);
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        allowed_more_.notify_all();
        moved_.notify_all();
        thread_.join();
        machine_.set_clock(nullptr);
        machine_.cpu().set_threaded(false);
    }
    // Waits until the thread has delivered another interrupt: a wait that only yielded would
    // hand the processor away for a whole time slice of another process at each turn on a
    // loaded machine.
    void idle_until(pcsim::Clocks) override {
        std::unique_lock lock(mutex_);
        allow_from_now();
        allowed_more_.notify_all();
        const std::uint64_t seen = ticks_;
        moved_.wait(lock, [&] { return ticks_ != seen || stopping_; });
    }
    bool real_time() const override { return true; }

  private:
    // The thread delivers the interrupts one after the other while the lead allows, and
    // sleeps while it does not.
    void run() {
        for (;;) {
            pcsim::Clocks next = 0;
            {
                std::unique_lock lock(mutex_);
                allowed_more_.wait(lock, [&] {
                    next = machine_.next_timer_interrupt();
                    return stopping_ || next <= allowed_;
                });
                if (stopping_) return;
            }
            machine_.advance_to(next);
            {
                std::lock_guard lock(mutex_);
                ++ticks_;
            }
            moved_.notify_all();
        }
    }
    // Called with mutex_ held.
    void allow_from_now() {
        const pcsim::Clocks now = machine_.now();
        allowed_ = std::max(lead_ > unbounded - now ? unbounded : now + lead_,
                            machine_.next_timer_interrupt());
    }

    pcsim::Machine& machine_;
    const pcsim::Clocks lead_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable allowed_more_;
    std::condition_variable moved_;
    // Guarded by mutex_.
    bool stopping_ = false;
    pcsim::Clocks allowed_ = 0;
    std::uint64_t ticks_ = 0;
};

}  // namespace testsupport
