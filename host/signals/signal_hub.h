// The one owner of the process's signal handlers. A module registers the work a signal must do
// for it (a step: async-signal-safe, given the signal's number); the hub's single handler runs
// the registered steps of a signal in the order of Step, then lets the signal take its course.
// A signal that was ignored when the hub came to take it (nohup, the background of a shell
// without job control) stays ignored: the hub never installs a handler for it.
//
// Each signal's course once its steps have run:
// - SIGTERM, SIGHUP, SIGINT, SIGQUIT and the crash signals SIGSEGV, SIGBUS, SIGFPE, SIGILL,
//   SIGABRT end the process: the disposition found before the hub took the signal (the default
//   one, or a sanitizer's) is put back and the signal raised again, so that the exit status
//   shows the signal.
// - SIGTSTP stops the process as its default action does; once the process goes on, the steps
//   of SIGCONT run (the kernel may discard the stop, and then no SIGCONT comes).
// - SIGCONT and SIGWINCH: the process goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace host::signals {

// The steps of one signal, in the order they run.
enum class Step : std::uint8_t {
    // SIGINT becomes the machine's break. The signal is taken here: no later step runs and the
    // process goes on.
    take_as_break,
    // The user's screen and terminal modes go back (on a stop too; a continue or a resize is
    // noted for the console).
    restore_terminal,
    // The writes in progress finish, and no new one starts, so that no file is left with its
    // header and its data out of step.
    finish_writes,
    // New files that would be left half made are removed and a progress line is ended. A step
    // here may end the process itself (with _exit), as the last one.
    remove_partial_files,
};
inline constexpr std::size_t step_count = 4;

// Work done in the signal handler: async-signal-safe calls and lock-free atomics only.
using Action = void (*)(int signal_number);

struct Reaction {
    int signal_number;
    Action action;
};

// The actions of one module at one step, while it lives. A signal's handler is installed when
// its first action is registered, and the disposition found before is put back when its last
// action goes. One registration at a time holds a step of a signal: a second one for the same
// step and signal does not take it.
class Registration {
  public:
    Registration() = default;
    Registration(Step step, std::span<const Reaction> reactions);
    Registration(Step step, std::span<const int> signal_numbers, Action action);
    ~Registration();
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

  private:
    void hold(std::span<const Reaction> reactions);
    void release() noexcept;

    Step step_ = Step::take_as_break;
    // One bit for each of the hub's signals whose step this registration holds.
    std::uint32_t held_ = 0;
};

// Ends the process as `signal_number` (one that ends it) would have, ignored or not: runs its
// registered steps except the one that takes it, then raises it with the default action. For
// a program that must end as the signal would have although the signal itself never came (a
// terminal that went away while SIGHUP is ignored, as under nohup). Not from a handler.
[[noreturn]] void end_as_if_by(int signal_number);

}  // namespace host::signals
