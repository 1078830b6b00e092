// Reading and delivering the page's keys.
#include "host/web/web_key_input.h"

#include <algorithm>
#include <array>

#include "host/web/ring_wait.h"
#include "pcsim/machine.h"

namespace host::web {
namespace {
constexpr auto escape_timeout = std::chrono::milliseconds(terminal::KeyDecoder::escape_timeout_ms);
}

void WebKeyInput::collect(Clock::duration wait) {
    if (decoder_.pending()) wait = std::min(wait, last_byte_ + escape_timeout - Clock::now());
    const std::uint32_t taken = ring_.taken.load(std::memory_order_relaxed);
    if (ring_.written.load(std::memory_order_acquire) == taken) {
        wait_for_change(ring_.written, taken, wait);
    }
    read_available();
    if (decoder_.pending() && Clock::now() - last_byte_ >= escape_timeout) {
        events_.clear();
        decoder_.time_out(events_);
        take(events_);
    }
}

bool WebKeyInput::read_available() {
    const std::uint32_t written = ring_.written.load(std::memory_order_acquire);
    std::uint32_t taken = ring_.taken.load(std::memory_order_relaxed);
    if (written == taken) return false;
    std::vector<std::uint8_t> bytes;
    for (; taken != written; ++taken) bytes.push_back(ring_.bytes[taken % KeyRing::size]);
    ring_.taken.store(taken, std::memory_order_release);
    last_byte_ = Clock::now();
    events_.clear();
    decoder_.feed(bytes, events_);
    take(events_);
    return true;
}

void WebKeyInput::take(const std::vector<terminal::KeyEvent>& events) {
    for (const terminal::KeyEvent& event : events) {
        // A page has no job to stop: Ctrl-Z is no key at all there.
        if (event.kind == terminal::KeyEvent::Kind::break_request) {
            ++breaks_;
        } else if (event.kind == terminal::KeyEvent::Kind::key && keys_.size() < max_waiting_keys) {
            keys_.push_back(event.key);
        }
    }
}

bool WebKeyInput::deliver(pcsim::Machine& machine) {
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

void WebKeyInput::pump(pcsim::Machine& machine, int max_wait_ms,
                       const std::function<Clock::duration()>& between_waits) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max(max_wait_ms, 0));
    if (deliver(machine)) return;
    for (;;) {
        collect(std::min<Clock::duration>(deadline - Clock::now(), between_waits()));
        if (deliver(machine) || Clock::now() >= deadline) return;
    }
}

}  // namespace host::web
