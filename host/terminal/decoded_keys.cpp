// Decoded keys waiting for the machine.
#include "host/terminal/decoded_keys.h"

#include <algorithm>

#include "pcsim/machine.h"

namespace host::terminal {
namespace {
constexpr auto escape_timeout = std::chrono::milliseconds(KeyDecoder::escape_timeout_ms);
}

// Once the Esc is overdue the result is zero or negative.
DecodedKeys::Clock::duration DecodedKeys::wait_limit(Clock::duration wait) const {
    if (!decoder_.pending()) return wait;
    return std::min(wait, last_byte_ + escape_timeout - Clock::now());
}

// Each batch of bytes restarts the Esc timeout. events_ is only scratch space, emptied before each
// decoding because take() leaves it filled.
int DecodedKeys::feed(std::span<const std::uint8_t> bytes) {
    last_byte_ = Clock::now();
    events_.clear();
    decoder_.feed(bytes, events_);
    return take();
}

void DecodedKeys::time_out_if_due() {
    if (!decoder_.pending() || Clock::now() - last_byte_ < escape_timeout) return;
    events_.clear();
    decoder_.time_out(events_);
    // The stop count can be ignored: a timeout yields only Esc, Alt-[ or Alt-O.
    take();
}

// Breaks and stops are counted even while keys are dropped or the queue is full.
int DecodedKeys::take() {
    int stops = 0;
    for (const KeyEvent& event : events_) {
        if (event.kind == KeyEvent::Kind::break_request) {
            ++breaks_;
        } else if (event.kind == KeyEvent::Kind::suspend_request) {
            ++stops;
        } else if (!dropping_ && keys_.size() < max_waiting_keys) {
            keys_.push_back(event.key);
        }
    }
    return stops;
}

// Breaks go first, even ahead of keys typed before them. A key the keyboard refuses stays at the
// front for the next call, which keeps the order.
bool DecodedKeys::deliver(pcsim::Machine& machine) {
    bool delivered = false;
    for (; breaks_ > 0; --breaks_) {
        machine.raise_break();
        delivered = true;
    }
    while (!keys_.empty() && machine.keyboard().push_key(keys_.front())) {
        keys_.pop_front();
        delivered = true;
    }
    return delivered;
}

void DecodedKeys::pump(pcsim::Machine& machine, int max_wait_ms,
                       const std::function<std::optional<Clock::duration>()>& between_waits,
                       const std::function<void(Clock::duration)>& collect) {
    const bool bounded = max_wait_ms >= 0;
    // With no bound the deadline is never reached, so only a delivery or an empty answer from
    // between_waits ends the loop.
    const Clock::time_point deadline =
        bounded ? Clock::now() + std::chrono::milliseconds(max_wait_ms) : Clock::time_point::max();
    if (deliver(machine)) return;
    for (;;) {
        // Worked out anew each round, as a collect may end early with nothing delivered. A
        // max_wait_ms of 0 still collects once, with no time left to wait.
        Clock::duration wait = bounded ? deadline - Clock::now() : Clock::duration::max();
        if (between_waits) {
            const std::optional<Clock::duration> longest = between_waits();
            if (!longest) return;
            wait = std::min(wait, *longest);
        }
        collect(wait);
        if (deliver(machine) || Clock::now() >= deadline) return;
    }
}

}  // namespace host::terminal
