// The left Shift key's changes as the thread that follows the key saw them, each timed on the
// monotonic clock when it came, so that a system tick run a little after its moment gets the key
// as it was then; and the listener that a resting real-time clock leaves to hear of a change.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "pcsim/host_links.h"
#include "pcsim/types.h"

namespace host {

class ShiftKeyTimeline {
  public:
    // The changes kept: a tick is answered at most a second or so after its moment, and a
    // hand makes no more than a few changes in that time.
    static constexpr std::size_t kept_changes = 256;

    explicit ShiftKeyTimeline(bool down_now);

    // The following thread's side: the key is `down` from `monotonic_ns` on (no change when it
    // already was), and the listener hears of it.
    void changed(bool down, std::uint64_t monotonic_ns);
    // The same, timed now.
    void changed(bool down);

    // The key as of the last change.
    bool down_now();
    // The key at model time `when`, by the latest tie; before any tie, as it is now.
    bool down_at(pcsim::Clocks when);
    void real_time_tied(pcsim::Clocks model_time, std::uint64_t monotonic_ns);
    // Tells `listener` of each change from now on (null: no longer, once this returns).
    void tell_changes(pcsim::InputChangeListener* listener);

    static std::uint64_t monotonic_now_ns();

  private:
    struct Change {
        std::uint64_t monotonic_ns;
        bool down;
    };
    struct Tie {
        pcsim::Clocks model_time;
        std::uint64_t monotonic_ns;
    };
    bool down_at_ns(std::uint64_t monotonic_ns) const;

    std::mutex mutex_;
    // Guarded by mutex_: the key before the first change kept, the changes in time order, and
    // how model time maps onto the monotonic clock.
    bool down_before_;
    std::deque<Change> changes_;
    std::optional<Tie> tie_;
    // Held while the listener is told, so that once tell_changes(nullptr) returns no call to the
    // old one is under way.
    std::mutex listener_mutex_;
    pcsim::InputChangeListener* listener_ = nullptr;  // guarded by listener_mutex_
};

}  // namespace host
