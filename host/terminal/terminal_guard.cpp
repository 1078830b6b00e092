// The terminal's restore state lives in one process-wide record: a signal handler can reach
// nothing else, and there is only one terminal. The record is filled before it is armed and
// only read after, so a handler never sees it half written.
#include "host/terminal/terminal_guard.h"

#include <poll.h>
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
    std::array<struct sigaction, ending_signals.size()> previous{};
    std::array<bool, ending_signals.size()> installed{};
    struct sigaction previous_resize {};
    std::atomic<bool> resized{false};
    bool stop_installed = false;
    struct sigaction previous_stop {};
    struct sigaction previous_continue {};
    std::atomic<bool> continued{false};
    // An eventfd, made once for the process: a console's waits watch it.
    std::atomic<int> wake_fd{-1};
};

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

std::size_t signal_slot(int signal_number) {
    return static_cast<std::size_t>(
        std::find(ending_signals.begin(), ending_signals.end(), signal_number) -
        ending_signals.begin());
}

extern "C" void on_ending_signal(int signal_number) {
    const int saved_errno = errno;
    restore_terminal_now();
    // The signal goes on as it would have without us: to the action that was there before
    // (usually the default one, which ends the process), once this handler returns.
    const std::size_t slot = signal_slot(signal_number);
    if (slot < ending_signals.size()) {
        ::sigaction(signal_number, &record.previous[slot], nullptr);
        record.installed[slot] = false;
    }
    ::raise(signal_number);
    errno = saved_errno;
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

extern "C" void on_resize_signal(int) {
    record.resized.store(true);
    wake_waits();
}

void set_handler(int signal_number, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    ::sigaction(signal_number, &action, previous);
}

// The user's screen and modes go back before the process stops, as the terminal's own stop
// would leave them; the stop itself is the default action, raised again from here. The
// handler goes on when the process is continued (or at once where the kernel discards the
// stop, in a process group without a shell to continue it).
extern "C" void on_stop_signal(int) {
    const int saved_errno = errno;
    if (record.armed.load()) give_terminal_back();
    struct sigaction stop_default {};
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    ::sigaction(SIGTSTP, &stop_default, nullptr);
    ::raise(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    set_handler(SIGTSTP, on_stop_signal, nullptr);
    record.continued.store(true);
    wake_waits();
    errno = saved_errno;
}

// Also after SIGSTOP, which no handler sees: someone else may have used the terminal.
extern "C" void on_continue_signal(int) {
    record.continued.store(true);
    wake_waits();
}

void install_stop_handlers() {
    struct sigaction previous {};
    ::sigaction(SIGTSTP, nullptr, &previous);
    // A shell without job control may have the stop ignored: then there is no stopping.
    if (previous.sa_handler == SIG_IGN) return;
    record.continued.store(false);
    set_handler(SIGTSTP, on_stop_signal, &record.previous_stop);
    set_handler(SIGCONT, on_continue_signal, &record.previous_continue);
    record.stop_installed = true;
}

void remove_stop_handlers() {
    if (!record.stop_installed) return;
    ::sigaction(SIGTSTP, &record.previous_stop, nullptr);
    ::sigaction(SIGCONT, &record.previous_continue, nullptr);
    record.stop_installed = false;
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

void install_ending_handlers() {
    for (std::size_t slot = 0; slot < ending_signals.size(); ++slot) {
        struct sigaction previous {};
        ::sigaction(ending_signals[slot], nullptr, &previous);
        // A signal the process was told to ignore (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        record.previous[slot] = previous;
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        sigfillset(&action.sa_mask);
        record.installed[slot] = ::sigaction(ending_signals[slot], &action, nullptr) == 0;
    }
}

void remove_ending_handlers() {
    for (std::size_t slot = 0; slot < ending_signals.size(); ++slot) {
        if (!record.installed[slot]) continue;
        ::sigaction(ending_signals[slot], &record.previous[slot], nullptr);
        record.installed[slot] = false;
    }
}

#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitizer = true;
#elif defined(__has_feature)
constexpr bool thread_sanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool thread_sanitizer = false;
#endif

// ThreadSanitizer defers a signal that arrives outside a blocking call, keeping it in a record
// of the thread's that it creates at the thread's first blocking call. Its runtime in GCC 12
// loses a signal that arrives while it creates that record (the handler creates a second one,
// and the first overwrites it): a SIGTERM sent just as the program starts to wait would then
// never end it. A blocking call that returns at once creates the record before any of our
// handlers is installed.
void prepare_for_deferred_signals() {
    if constexpr (thread_sanitizer) ::poll(nullptr, 0, 0);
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

    prepare_for_deferred_signals();
    // Kept for the process's life: a signal handler may write it at any moment.
    if (record.wake_fd.load() < 0) record.wake_fd.store(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    install_ending_handlers();
    install_stop_handlers();
    watch_resize_ = setup.watch_resize;
    if (watch_resize_) {
        record.resized.store(false);
        struct sigaction action {};
        action.sa_handler = on_resize_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGWINCH, &action, &record.previous_resize);
    }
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
    remove_stop_handlers();
    remove_ending_handlers();
    if (watch_resize_) ::sigaction(SIGWINCH, &record.previous_resize, nullptr);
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
    struct sigaction current {};
    ::sigaction(SIGHUP, nullptr, &current);
    if (current.sa_handler == SIG_IGN) {
        struct sigaction hang_up_default {};
        hang_up_default.sa_handler = SIG_DFL;
        sigemptyset(&hang_up_default.sa_mask);
        ::sigaction(SIGHUP, &hang_up_default, nullptr);
    }
    sigset_t hang_up;
    sigemptyset(&hang_up);
    sigaddset(&hang_up, SIGHUP);
    ::pthread_sigmask(SIG_UNBLOCK, &hang_up, nullptr);
    ::raise(SIGHUP);
    // A handler that let the process go on: end with the status a shell shows for SIGHUP.
    std::_Exit(128 + SIGHUP);
}

}  // namespace host::terminal
