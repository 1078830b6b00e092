// The terminal's restore state lives in one process-wide record: a signal handler can reach
// nothing else, and there is only one terminal. The record is filled before it is armed and
// only read after, so a handler never sees it half written. The handlers themselves are the
// signal hub's, which runs the terminal's steps.
#include "host/terminal/terminal_guard.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "host/terminal/raw_mode.h"

namespace host::terminal {
namespace {

constexpr std::array<int, 9> ending_signals = {
    SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
};

struct RestoreRecord {
    std::atomic<bool> taken{false};
    std::atomic<bool> armed{false};
    int output_fd = STDOUT_FILENO;
    bool restore_modes = false;
    termios saved_modes{};
    std::array<char, TerminalGuard::max_leave_bytes + TerminalGuard::max_suffix_bytes> leave{};
    // leave_output alone, and with the suffix; leave_size is 0 until entered, then leave_full.
    std::size_t leave_base = 0;
    std::size_t leave_full = 0;
    std::atomic<std::size_t> leave_size{0};
    std::atomic<bool> resized{false};
    std::atomic<bool> continued{false};
    // An eventfd, made once for the process and never closed: a signal handler may write it
    // at any moment. A console's waits watch it.
    std::atomic<int> wake_fd{-1};
};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

constinit RestoreRecord record;

// Async-signal-safe: write(2) and tcsetattr(3) only.
void give_terminal_back() {
    const char* bytes = record.leave.data();
    std::size_t left = record.leave_size.load();
    while (left > 0) {
        const ssize_t written = ::write(record.output_fd, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    if (record.restore_modes) ::tcsetattr(STDIN_FILENO, TCSANOW, &record.saved_modes);
}

// Once per arming: the way out.
void restore_terminal_now() {
    if (record.armed.exchange(false)) give_terminal_back();
}

// Async-signal-safe: an eventfd write.
void wake_waits() {
    const int fd = record.wake_fd.load();
    if (fd < 0) return;
    const std::uint64_t one = 1;
    const int saved_errno = errno;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    errno = saved_errno;
}

// The steps the terminal registers with the signal hub; the hub ends, stops or goes on after.
extern "C" void on_ending_signal(int) {
    restore_terminal_now();
}

// The user's screen and modes go back before the process stops, as the terminal's own stop
// would leave them; after the stop (or at once where the kernel discards it, in a process
// group without a shell to continue it) the continue is noted.
extern "C" void on_stop_signal(int) {
    if (record.armed.load()) give_terminal_back();
}

// Also after SIGSTOP, which no handler sees: someone else may have used the terminal.
extern "C" void on_continue_signal(int) {
    record.continued.store(true);
    wake_waits();
}

extern "C" void on_resize_signal(int) {
    record.resized.store(true);
    wake_waits();
}

signals::Registration register_terminal_steps(bool watch_resize) {
    std::array<signals::Reaction, ending_signals.size() + 3> reactions{};
    std::size_t count = 0;
    for (const int number : ending_signals) reactions[count++] = {number, on_ending_signal};
    reactions[count++] = {SIGTSTP, on_stop_signal};
    reactions[count++] = {SIGCONT, on_continue_signal};
    if (watch_resize) reactions[count++] = {SIGWINCH, on_resize_signal};
    return signals::Registration(signals::Step::restore_terminal,
                                 std::span<const signals::Reaction>(reactions.data(), count));
}

bool in_foreground(int fd) {
    const pid_t foreground = ::tcgetpgrp(fd);
    return foreground < 0 || foreground == ::getpgrp();
}

// Runs `change` with SIGTTOU blocked. Outside a signal handler (whose mask blocks every signal
// already) a process that is no longer in the terminal's foreground would be stopped by
// SIGTTOU for changing the modes; with the signal blocked the change is made.
template <typename Change>
void without_terminal_stops(Change change) {
    sigset_t terminal_output;
    sigemptyset(&terminal_output);
    sigaddset(&terminal_output, SIGTTOU);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &terminal_output, &previous);
    change();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void restore_terminal_in_thread() {
    without_terminal_stops(restore_terminal_now);
}

extern "C" void restore_at_exit() {
    restore_terminal_in_thread();
}

void write_quietly(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(record.output_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

TerminalGuard::TerminalGuard(const TerminalSetup& setup) {
    if (record.taken.exchange(true)) return;
    active_ = true;
    static std::once_flag exit_hook;
    std::call_once(exit_hook, [] { std::atexit(restore_at_exit); });

    termios raw{};
    record.restore_modes = false;
    record.output_fd = setup.output_fd;
    output_fd_ = setup.output_fd;
    // A job started in the background gets no keys: changing the modes would stop it.
    const bool foreground = ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
    if (setup.raw_input && ::isatty(STDIN_FILENO) == 1 && foreground &&
        ::tcgetattr(STDIN_FILENO, &record.saved_modes) == 0) {
        record.restore_modes = true;
        raw = raw_mode_of(record.saved_modes);
    }
    const std::size_t leave_size = std::min(setup.leave_output.size(), max_leave_bytes);
    std::copy_n(setup.leave_output.begin(), leave_size, record.leave.begin());
    record.leave_base = leave_size;
    record.leave_full = leave_size;
    record.leave_size.store(setup.enter_later ? 0 : leave_size);

    if (record.wake_fd.load() < 0) record.wake_fd.store(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    watch_resize_ = setup.watch_resize;
    record.continued.store(false);
    record.resized.store(false);
    signal_steps_ = register_terminal_steps(watch_resize_);
    record.armed.store(true);

    // Restoring the saved modes is harmless even when raw mode could not be set.
    if (record.restore_modes) raw_input_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    enter_output_ = setup.enter_output;
    if (!setup.enter_later) enter();
}

void TerminalGuard::enter() {
    if (!active_ || entered_) return;
    entered_ = true;
    write_quietly(enter_output_);
    record.leave_size.store(record.leave_full);
}

void TerminalGuard::set_leave_suffix(std::string_view bytes) {
    if (!active_) return;
    const std::size_t suffix_size = std::min(bytes.size(), max_suffix_bytes);
    // A signal meanwhile writes leave_output alone: the suffix is complete before it counts.
    record.leave_size.store(entered_ ? record.leave_base : 0);
    std::copy_n(bytes.begin(), suffix_size, record.leave.begin() + record.leave_base);
    record.leave_full = record.leave_base + suffix_size;
    if (entered_) record.leave_size.store(record.leave_full);
}

TerminalGuard::~TerminalGuard() {
    if (!active_) return;
    restore_terminal_in_thread();
    signal_steps_ = signals::Registration();
    record.taken.store(false);
}

bool TerminalGuard::take_resize() {
    return watch_resize_ && record.resized.exchange(false);
}

int TerminalGuard::wake_descriptor() const {
    return active_ ? record.wake_fd.load() : -1;
}

void TerminalGuard::wake() {
    wake_waits();
}

bool TerminalGuard::retake_pending() const {
    return active_ && (retake_pending_ || record.continued.load());
}

TerminalGuard::Resumption TerminalGuard::resume_after_stop() {
    if (!active_) return Resumption::running;
    if (record.continued.exchange(false)) retake_pending_ = true;
    if (!retake_pending_) return Resumption::running;
    const int terminal = record.restore_modes ? STDIN_FILENO : output_fd_;
    if (!in_foreground(terminal)) return Resumption::background;
    retake_pending_ = false;
    without_terminal_stops([this] {
        if (record.restore_modes) {
            const termios raw = raw_mode_of(record.saved_modes);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        }
        if (entered_) write_quietly(enter_output_);
    });
    return Resumption::retaken;
}

void TerminalGuard::end_as_on_hangup() {
    restore_terminal_in_thread();
    signals::end_as_if_by(SIGHUP);
}

}  // namespace host::terminal
