// What the foreground hears of the real-time clock's batches: each burst of batches is announced
// with the model time it reached, and the foreground's waits end on them. A rest of a program
// that polls the keyboard ends only at the announcement that reaches the model time it waits
// for, or at a key: it then watches the console's descriptor together with an eventfd that such
// an announcement alone writes, so that the threads that announce pay for no wake-up but the
// one wanted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/unique_fd.h"
#include "pcsim/types.h"

namespace host {

class BatchAnnouncements {
  public:
    BatchAnnouncements();
    BatchAnnouncements(const BatchAnnouncements&) = delete;
    BatchAnnouncements& operator=(const BatchAnnouncements&) = delete;

    // A new start at model time `now`: nothing reached beyond it, nobody has waited yet.
    void restart(pcsim::Clocks now);
    // The clock's side: a burst of batches has brought model time to `reached`.
    void announce(pcsim::Clocks reached);
    // Ends the device's wait for the foreground's first wait (the clock is stopping).
    void stop_first_wait();

    // No batch will come any more (the batches failed): ends every wait of the foreground,
    // the one under way and those to come.
    void end_waits();

    // The foreground's side: the announcements so far, and a wait of at most `longest` (none:
    // with no bound) for one after `seen`.
    std::uint64_t count();
    void wait_after(std::uint64_t seen, std::optional<std::chrono::nanoseconds> longest);
    // Waits until an announcement reaches `until`, a key comes on `input` (a descriptor; -1:
    // none) or `longest` passed.
    void rest_until(pcsim::Clocks until, std::chrono::milliseconds longest, int input);
    // Ends the rest under way, if any (a key came where the console has no descriptor the rest
    // could watch).
    void end_rest();
    // The foreground is about to wait for something to change.
    void foreground_waits();

    // The sound device's side, at its first request only: waits at most `longest` until the
    // foreground first waits, so that what it set going before then is in the device's first
    // buffer.
    void wait_for_first_foreground_wait(std::chrono::milliseconds longest);

  private:
    void rest_watching(pcsim::Clocks until, std::chrono::milliseconds longest, int input);

    std::mutex mutex_;
    std::condition_variable announced_;
    std::condition_variable rest_over_;
    // All guarded by mutex_: the announcements so far and the model time they reached, the
    // model time a resting foreground waits for (with whether it watches the rest signal, and
    // the rests ended early so far),
    // whether the foreground has waited since the start, and whether the device's first
    // request has passed (or the clock stops).
    std::uint64_t count_ = 0;
    pcsim::Clocks reached_ = 0;
    std::optional<pcsim::Clocks> rest_until_;
    bool rest_on_signal_ = false;
    std::uint64_t rests_ended_ = 0;
    bool foreground_waited_ = false;
    bool first_wait_over_ = false;
    bool waits_ended_ = false;
    // An eventfd written when the rest of a watching foreground is over; not valid when none
    // could be made (the rest then ignores keys).
    const base::UniqueFd rest_signal_;
};

}  // namespace host
