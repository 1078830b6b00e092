// Reading and delivering the page's keys.
#include "host/web/web_key_input.h"

#include "host/web/ring_wait.h"

namespace host::web {

void WebKeyInput::collect(Clock::duration wait) {
    wait = keys_.wait_limit(wait);
    const std::uint32_t taken = ring_.taken.load(std::memory_order_relaxed);
    // Equal counters mean an empty ring. Bytes landing between this check and the wait aren't
    // missed: the futex sees that the counter has left `taken` and returns at once.
    if (ring_.written.load(std::memory_order_acquire) == taken) {
        wait_for_change(ring_.written, taken, wait);
    }
    read_available();
    keys_.time_out_if_due();
}

void WebKeyInput::read_available() {
    const std::uint32_t written = ring_.written.load(std::memory_order_acquire);
    std::uint32_t taken = ring_.taken.load(std::memory_order_relaxed);
    if (written == taken) return;
    bytes_.clear();
    // Comparing with != survives the counters' wrap, and the slots stay in step because 4096
    // divides 2^32.
    for (; taken != written; ++taken) bytes_.push_back(ring_.bytes[taken % KeyRing::size]);
    // Released only after the copy, as this hands the slots back to the page.
    ring_.taken.store(taken, std::memory_order_release);
    // Counts batches, not bytes.
    ++arrivals_;
    // A page has no job to stop: Ctrl-Z is no key at all there.
    keys_.feed(bytes_);
}

void WebKeyInput::pump(pcsim::Machine& machine, int max_wait_ms,
                       const std::function<Clock::duration()>& between_waits) {
    keys_.pump(machine, max_wait_ms, between_waits,
               [this](Clock::duration wait) { collect(wait); });
}

}  // namespace host::web
