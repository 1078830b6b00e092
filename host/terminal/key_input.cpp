// Reading and delivering terminal keys.
#include "host/terminal/key_input.h"

#include <poll.h>
#include <signal.h>

#include <array>
#include <cerrno>

namespace host::terminal {
namespace {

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
    wait = keys_.wait_limit(wait);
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
    keys_.time_out_if_due();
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
        const int stops =
            keys_.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
        // To the whole job, as the terminal sends it.
        for (int stop = 0; stop < stops; ++stop) ::kill(0, SIGTSTP);
        if (static_cast<std::size_t>(got) < buffer.size()) return true;
    }
}

void KeyInput::pump(pcsim::Machine& machine, int max_wait_ms,
                    const std::function<std::optional<Clock::duration>()>& between_waits) {
    keys_.pump(machine, max_wait_ms, between_waits,
               [this](Clock::duration wait) { collect(wait); });
}

}  // namespace host::terminal
