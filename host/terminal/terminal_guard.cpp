// The terminal's restore state lives in one process-wide record: a signal handler can reach
// nothing else, and there is only one terminal. The record is filled before it is armed and
// only read after, so a handler never sees it half written.
#include "host/terminal/terminal_guard.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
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
    bool restore_modes = false;
    termios saved_modes{};
    std::array<char, TerminalGuard::max_leave_bytes> leave{};
    std::size_t leave_capacity = 0;
    std::atomic<std::size_t> leave_size{0};
    std::array<struct sigaction, ending_signals.size()> previous{};
    std::array<bool, ending_signals.size()> installed{};
    struct sigaction previous_resize {};
    std::atomic<bool> resized{false};
};

constinit RestoreRecord record;

// Async-signal-safe: write(2) and tcsetattr(3) only, and only once per arming.
void restore_terminal_now() {
    if (!record.armed.exchange(false)) return;
    const char* bytes = record.leave.data();
    std::size_t left = record.leave_size.load();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    if (record.restore_modes) ::tcsetattr(STDIN_FILENO, TCSANOW, &record.saved_modes);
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

extern "C" void on_resize_signal(int) {
    record.resized.store(true);
}

// Outside a signal handler (whose mask blocks every signal already) a process that is no longer
// in the terminal's foreground would be stopped by SIGTTOU for changing the modes; with the
// signal blocked the change is made.
void restore_terminal_in_thread() {
    sigset_t terminal_output;
    sigemptyset(&terminal_output);
    sigaddset(&terminal_output, SIGTTOU);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &terminal_output, &previous);
    restore_terminal_now();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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

void write_quietly(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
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
    // A job started in the background gets no keys: changing the modes would stop it.
    const bool foreground = ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
    if (setup.raw_input && ::isatty(STDIN_FILENO) == 1 && foreground &&
        ::tcgetattr(STDIN_FILENO, &record.saved_modes) == 0) {
        record.restore_modes = true;
        raw = raw_mode_of(record.saved_modes);
    }
    const std::size_t leave_size = std::min(setup.leave_output.size(), max_leave_bytes);
    std::copy_n(setup.leave_output.begin(), leave_size, record.leave.begin());
    record.leave_capacity = leave_size;
    record.leave_size.store(setup.enter_later ? 0 : leave_size);

    install_ending_handlers();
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
    record.leave_size.store(record.leave_capacity);
}

TerminalGuard::~TerminalGuard() {
    if (!active_) return;
    restore_terminal_in_thread();
    remove_ending_handlers();
    if (watch_resize_) ::sigaction(SIGWINCH, &record.previous_resize, nullptr);
    record.taken.store(false);
}

bool TerminalGuard::take_resize() {
    return watch_resize_ && record.resized.exchange(false);
}

}  // namespace host::terminal
