// Cleaning up after an ending signal, with async-signal-safe calls only: the last step of the
// signal hub's, which ends the program with the status a shell shows for the signal.
#include "tools/clipconv/signal_cleanup.h"

#include <unistd.h>

#include <atomic>

namespace clipconv {

namespace {

std::atomic<const char*> file_to_remove{nullptr};
std::atomic<bool> progress_showing{false};
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int signal_status_base = 128;

extern "C" void on_ending_signal(int number) {
    if (const char* path = file_to_remove.load(); path != nullptr) ::unlink(path);
    if (progress_showing.load()) {
        const ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
        static_cast<void>(ignored);
    }
    ::_exit(signal_status_base + number);
}

sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : SignalCleanup::ending_signals) sigaddset(&set, number);
    return set;
}

}  // namespace

// The hub runs one handler at a time, so a second signal waits until the first has ended the
// program; a signal ignored from the start (nohup, a background job of a shell without job
// control) stays ignored, as the caller meant.
SignalCleanup::SignalCleanup()
    : steps_(host::signals::Step::remove_partial_files, ending_signals, on_ending_signal) {}

void remove_on_signal(const char* path) {
    file_to_remove.store(path);
}

void set_progress_line_open(bool open) {
    progress_showing.store(open);
}

EndingSignalsHeld::EndingSignalsHeld() {
    const sigset_t set = ending_signal_set();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace clipconv
