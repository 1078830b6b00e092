// Reading and delivering terminal keys.
#include "host/terminal/key_input.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "pcsim/machine.h"

namespace host::terminal {
namespace {

constexpr auto escape_timeout = std::chrono::milliseconds(KeyDecoder::escape_timeout_ms);

int poll_timeout_ms(KeyInput::Clock::duration wait) {
    if (wait <= KeyInput::Clock::duration::zero()) return 0;
    // Rounded up: a wait cut short by rounding would only spin.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

}  // namespace

void KeyInput::collect(Clock::duration wait) {
    if (!enabled_) {
        ::poll(nullptr, 0, poll_timeout_ms(wait));
        return;
    }
    if (decoder_.pending()) {
        wait = std::min(wait, last_byte_ + escape_timeout - Clock::now());
    }
    pollfd ready{fd_, POLLIN, 0};
    const int ready_count = ::poll(&ready, 1, poll_timeout_ms(wait));
    if (ready_count > 0) {
        const bool got_bytes = (ready.revents & POLLNVAL) == 0 && read_available();
        // Readable but nothing to read, or not readable at all: the terminal hung up. It is
        // read no more, or every wait would return at once.
        if (!got_bytes && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            enabled_ = false;
            hung_up_ = true;
        }
    }
    if (decoder_.pending() && Clock::now() - last_byte_ >= escape_timeout) {
        events_.clear();
        decoder_.time_out(events_);
        take(events_);
    }
}

bool KeyInput::read_available() {
    std::array<std::uint8_t, 256> buffer{};
    bool got_any = false;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EIO) {
            // The terminal is gone (its other side closed): no more keys will come.
            enabled_ = false;
            hung_up_ = true;
        }
        if (got <= 0) return got_any;
        got_any = true;
        last_byte_ = Clock::now();
        events_.clear();
        decoder_.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)),
                      events_);
        take(events_);
        if (static_cast<std::size_t>(got) < buffer.size()) return true;
    }
}

void KeyInput::take(const std::vector<KeyEvent>& events) {
    for (const KeyEvent& event : events) {
        if (event.kind == KeyEvent::Kind::break_request) {
            ++breaks_;
        } else if (event.kind == KeyEvent::Kind::suspend_request) {
            // To the whole job, as the terminal sends it.
            ::kill(0, SIGTSTP);
        } else if (!dropping_ && keys_.size() < max_waiting_keys) {
            keys_.push_back(event.key);
        }
    }
}

bool KeyInput::deliver(pcsim::Machine& machine) {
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

void KeyInput::pump(pcsim::Machine& machine, int max_wait_ms,
                    const std::function<std::optional<Clock::duration>()>& between_waits) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max(max_wait_ms, 0));
    if (deliver(machine)) return;
    for (;;) {
        Clock::duration wait = deadline - Clock::now();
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
