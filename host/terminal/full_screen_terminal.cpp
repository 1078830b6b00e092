// The checks a full-screen program makes before it draws.
#include "host/terminal/full_screen_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "host/terminal/terminfo.h"

namespace host::terminal {
namespace {

// Types that show text line by line whatever their entry says.
bool is_dumb_name(std::string_view term) {
    return term == "dumb" || term == "unknown";
}

base::Expected<FullScreenTerminal> drawing_terminal() {
    if (::isatty(STDOUT_FILENO) == 1) return FullScreenTerminal{STDOUT_FILENO, {}};
    base::UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.valid() || ::isatty(terminal.get()) != 1) {
        return base::failure(
            "standard output is not a terminal, and there is no terminal to draw the editor on");
    }
    const int output_fd = terminal.get();
    return FullScreenTerminal{output_fd, std::move(terminal)};
}

// Whether this process's job is in the background of its controlling terminal on standard
// input (a terminal that is not the controlling one has no jobs).
bool in_background() {
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground >= 0 && foreground != ::getpgrp();
}

// A job started in the background waits until it is brought to the foreground (fg), stopped
// the way the terminal stops a background job that sets its modes; false where it cannot be
// stopped (SIGTTOU ignored, or no shell left to continue it).
bool wait_for_foreground() {
    termios modes{};
    if (::tcgetattr(STDIN_FILENO, &modes) != 0) return false;
    while (in_background()) {
        const int result = ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        if (result != 0 && errno == EINTR) continue;
        // Allowed in the background, or refused: no stop comes, waiting would be forever.
        if (in_background()) return false;
    }
    return true;
}

}  // namespace

base::Expected<FullScreenTerminal> open_full_screen_terminal(
    const char* term, const std::vector<std::string>& terminfo_folders) {
    if (::isatty(STDIN_FILENO) != 1) {
        return base::failure(
            "standard input is not a terminal: the editor reads its keys from one");
    }
    const std::string_view type = term != nullptr ? term : "";
    if (type.empty()) return base::failure("TERM is not set: the terminal cannot show the editor");
    if (is_dumb_name(type) || term_has_cursor_addressing(type, terminfo_folders) == false) {
        return base::failure("the terminal (TERM=" + std::string(type) +
                             ") cannot show the editor: it has no cursor addressing");
    }
    if (!wait_for_foreground()) {
        return base::failure(
            "the terminal belongs to another job: run the editor in the foreground");
    }
    return drawing_terminal();
}

base::Expected<FullScreenTerminal> open_full_screen_terminal() {
    return open_full_screen_terminal(std::getenv("TERM"), terminfo_folders());
}

}  // namespace host::terminal
