// Takes over the terminal for a console and puts it back on every way out: destruction, exit(),
// the ending signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) and the crash signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT), whose handlers write a prepared string and restore the saved modes
// with async-signal-safe calls only, then let the signal take its former course.
#pragma once

#include <cstddef>
#include <string_view>

namespace host::terminal {

struct TerminalSetup {
    // Put standard input, when it is a terminal, into raw mode.
    bool raw_input = false;
    // Written to standard output on taking over, and on every way out.
    std::string_view enter_output;
    std::string_view leave_output;
    // Note changes of the window size (SIGWINCH) for take_resize().
    bool watch_resize = false;
    // Write enter_output only when enter() is called, and leave_output only after that: a
    // program that never draws leaves the user's screen as it was.
    bool enter_later = false;
};

class TerminalGuard {
  public:
    // At most this many bytes of leave_output are kept for the signal handlers.
    static constexpr std::size_t max_leave_bytes = 128;

    explicit TerminalGuard(const TerminalSetup& setup);
    ~TerminalGuard();
    TerminalGuard(const TerminalGuard&) = delete;
    TerminalGuard& operator=(const TerminalGuard&) = delete;

    // False when another guard already holds the terminal; this one then changes nothing.
    bool active() const { return active_; }
    // True while standard input is in raw mode.
    bool raw_input() const { return raw_input_; }
    // True once after each change of the window size since the last call.
    bool take_resize();
    // With enter_later: writes enter_output now and arms leave_output.
    void enter();

  private:
    bool active_ = false;
    bool raw_input_ = false;
    bool watch_resize_ = false;
    bool entered_ = false;
    std::string_view enter_output_;
};

}  // namespace host::terminal
