// Terminal system calls.
#include "host/terminal/tty_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host::terminal {

// On false, part of `bytes` may already have been written, and the caller is not told how much.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone made the descriptor non-blocking: wait until the terminal takes more.
            pollfd ready{fd, POLLOUT, 0};
            constexpr int wait_ms = 1000;
            const int ready_count = ::poll(&ready, 1, wait_ms);
            // The second bounds one wait, not the whole call. An interrupted poll, or one that
            // reports an error or hangup, goes back to write(), which then gives the verdict.
            if (ready_count == 0 || (ready_count < 0 && errno != EINTR)) return false;
        } else {
            return false;
        }
    }
    return true;
}

std::optional<WindowSize> window_size(int fd) {
    winsize size{};
    // The call can succeed with zeros when no size was ever set; that counts as unknown, so
    // callers never get a zero dimension.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return std::nullopt;
    }
    return WindowSize{size.ws_col, size.ws_row};
}

void wait_in_background(int max_wait_ms) {
    // Without descriptors poll() merely sleeps, and a handled signal ends it early. A wait of 250
    // becomes 100, 30 stays 30; -1 must be replaced before std::min, which would pick it and block
    // without bound.
    constexpr int look_again_ms = 100;
    ::poll(nullptr, 0, max_wait_ms < 0 ? look_again_ms : std::min(max_wait_ms, look_again_ms));
}

}  // namespace host::terminal
