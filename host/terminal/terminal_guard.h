// Takes over the terminal for a console and puts it back on every way out: destruction, exit(),
// the ending signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) and the crash signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT), whose step in the signal hub writes a prepared string and restores
// the saved modes with async-signal-safe calls only before the signal takes its course. A stop
// (SIGTSTP) gives the terminal back too; after SIGCONT the console takes it again. A console's
// wait watches the guard's wake descriptor, which a resize, a continue and wake() make
// readable, so that it blocks until something happens instead of looking again in slices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/signals/signal_hub.h"

namespace host::terminal {

struct TerminalSetup {
    // Put standard input, when it is a terminal, into raw mode.
    bool raw_input = false;
    // Written to `output_fd` on taking over, and on every way out.
    std::string_view enter_output;
    std::string_view leave_output;
    // Note changes of the window size (SIGWINCH) for take_resize().
    bool watch_resize = false;
    // Write enter_output only when enter() is called, and leave_output only after that: a
    // program that never draws leaves the user's screen as it was.
    bool enter_later = false;
    // Where enter_output and leave_output go: the terminal the console draws on.
    int output_fd = 1;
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
    // Bytes written on every way out after leave_output (up to max_suffix_bytes; empty: none),
    // replacing any set before.
    void set_leave_suffix(std::string_view bytes);
    static constexpr std::size_t max_suffix_bytes = 32;

    enum class Resumption : std::uint8_t {
        running,     // no stop since the last call, or the terminal was taken back before
        retaken,     // the process went on after a stop and has the terminal again
        background,  // it went on in the background, where it must leave the terminal alone
    };
    // Called by the console before it reads or draws. After a stop (SIGCONT), once the
    // process is the terminal's foreground job again, puts the terminal back into raw mode and
    // writes enter_output (if entered): the console must then redraw everything.
    Resumption resume_after_stop();
    // True from a continue after a stop until resume_after_stop() has taken the terminal back:
    // meanwhile it may be another job's, not to be read nor waited on.
    bool retake_pending() const;
    // An eventfd that a resize, a continue or wake() makes readable, for the console's waits
    // to watch and read; -1 when this guard is not active or no descriptor could be made.
    int wake_descriptor() const;
    // Ends a console's wait under way or to come (safe from a signal handler): something the
    // wait does not watch itself, such as a break raised by a signal, must be looked at.
    static void wake();

    // The terminal went away (end of input, or a failed write) while SIGHUP is ignored, as
    // under nohup: ends the process as SIGHUP would have, with what its handler does.
    [[noreturn]] static void end_as_on_hangup();

  private:
    bool active_ = false;
    bool raw_input_ = false;
    bool watch_resize_ = false;
    bool entered_ = false;
    std::string_view enter_output_;
    int output_fd_ = 1;
    bool retake_pending_ = false;
    signals::Registration signal_steps_;
};

}  // namespace host::terminal
