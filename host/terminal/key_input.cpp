// Reading and delivering terminal keys.
#include "host/terminal/key_input.h"

#include <poll.h>
#include <signal.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "pcsim/machine.h"

namespace host::terminal {
namespace {

int poll_timeout_ms(KeyInput::Clock::duration wait) {
    if (wait <= KeyInput::Clock::duration::zero()) return 0;
    // A day or more is no bound at all.
    constexpr auto unbounded = std::chrono::hours(24);
    if (wait >= unbounded) return -1;
    // Rounded up: a wait cut short by rounding would only spin.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void drain(int eventfd) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(eventfd, &count, sizeof count);
}

}  // namespace

bool KeyInput::collect(Clock::duration wait, int also_ends) {
    if (enabled_) wait = keys_.wait_limit(wait);
    // The terminal, the wake descriptor and the clock's; an absent one (-1) is skipped.
    std::array<pollfd, 3> ready{
        {{descriptor(), POLLIN, 0}, {wake_fd_, POLLIN, 0}, {also_ends, POLLIN, 0}}};
    const int ready_count = ::poll(ready.data(), ready.size(), poll_timeout_ms(wait));
    const bool interrupted = ready_count < 0 && errno == EINTR;
    const pollfd& terminal = ready[0];
    if (terminal.fd >= 0 && terminal.revents != 0) {
        const bool got_bytes = (terminal.revents & POLLNVAL) == 0 && read_available();
        // Readable but nothing to read, or not readable at all: the terminal hung up. It is
        // read no more, or every wait would return at once.
        if (!got_bytes && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            enabled_ = false;
            hung_up_ = true;
        }
    }
    const bool woken = ready[1].fd >= 0 && ready[1].revents != 0;
    if (woken) drain(wake_fd_);
    if (enabled_) keys_.time_out_if_due();
    // A terminal that hung up ends the wait too: nothing else may ever come.
    return interrupted || woken || hung_up_ || (ready[2].fd >= 0 && ready[2].revents != 0);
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
    const int clock_wake = machine.clock().wake_descriptor();
    // A wait that something else ended ends the pump, so that its caller looks at what it
    // was (a break, a resize, a continue, the clock's news).
    bool woken = false;
    keys_.pump(
        machine, max_wait_ms,
        [&]() -> std::optional<Clock::duration> {
            if (woken) return std::nullopt;
            return between_waits ? between_waits() : Clock::duration::max();
        },
        [&](Clock::duration wait) { woken = collect(wait, clock_wake); });
}

}  // namespace host::terminal
