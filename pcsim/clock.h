// How model time passes. The manual clock moves only when a test steps it or when the
// foreground waits; the real-time clock (host/) is a thread that keeps model time in step with
// the sound device or the wall clock.
#pragma once

#include <cstdint>

#include "pcsim/types.h"

namespace pcsim {

class Machine;

class Clock {
  public:
    virtual ~Clock() = default;
    // A limit that is no limit: the wait lasts until the next change.
    static constexpr Clocks no_limit = ~Clocks{0};
    // The foreground has nothing to do until something changes: let model time pass up to the
    // next timer interrupt or `limit`, whichever comes first. The real-time clock returns at
    // its next batch (where nobody hears the sound, it ends one at `limit`).
    virtual void idle_until(Clocks limit) = 0;
    virtual bool real_time() const = 0;
    // A count of the changes so far, and a wait like idle_until() that ends at once if there
    // has been one since the count was `seen`: the foreground takes the count before it looks
    // at the model, so that a change between its look and its wait is not slept through.
    virtual std::uint64_t changes() { return 0; }
    virtual void idle_after(std::uint64_t /*seen*/, Clocks limit) { idle_until(limit); }

    // A real-time clock moves model time in batches, and the foreground sees nothing new
    // between two of them. A foreground that polls rests: until a batch brings model time to
    // `until`, a key comes on `input` (a descriptor; -1: none) or `max_ms` passed. The manual
    // clock has no batches: it moves on towards `until` as far as the next timer interrupt.
    virtual void rest_until(Clocks until, int /*max_ms*/, int /*input*/) { idle_until(until); }
    // The foreground is about to wait for something to change (time to pass, a key): all it
    // set going before now is there to be played.
    virtual void foreground_waits() {}
    // The same, for a wait that ends at model time `limit` at the latest.
    virtual void foreground_waits_until(Clocks /*limit*/) { foreground_waits(); }
    // A descriptor that becomes readable, and stays so, once the foreground's waits must end
    // (no batch will come any more): a wait for a key watches it without reading it, and the
    // foreground's next wait reports why. -1: the clock has none.
    virtual int wake_descriptor() { return -1; }
};

class ManualClock final : public Clock {
  public:
    explicit ManualClock(Machine& machine) : machine_(machine) {}

    void idle_until(Clocks limit) override;
    bool real_time() const override { return false; }

    // Moves model time on by `clocks`, delivering every timer interrupt that falls due.
    void advance(Clocks clocks);
    // Moves model time on to the next `count` timer interrupts, at whatever rate the timer has.
    void step_ticks(std::uint64_t count);

  private:
    Machine& machine_;
};

}  // namespace pcsim
