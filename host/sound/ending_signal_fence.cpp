// The fence's state is process-wide: a signal handler can reach nothing else. Only lock-free
// atomics, nanosleep(2), sigaction(2) and raise(3) are used in the handler.
#include "host/sound/ending_signal_fence.h"

#include <pthread.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace host {

namespace {

constexpr std::array<int, 3> ending_signals = {SIGTERM, SIGHUP, SIGINT};
// The handler waits at most this long for a write in progress (a stuck disk must not keep the
// process from ending).
constexpr int wait_steps = 2'000;
constexpr long wait_step_ns = 500'000;

struct FenceRecord {
    std::atomic<int> writes_in_progress{0};
    std::atomic<bool> ending{false};
    std::array<struct sigaction, ending_signals.size()> previous{};
    std::array<bool, ending_signals.size()> installed{};
};

constinit FenceRecord record;

// Installing and removing (never in a handler): the live fences, counted.
std::mutex fences_mutex;
int fences = 0;

std::size_t slot_of(int signal_number) {
    for (std::size_t slot = 0; slot < ending_signals.size(); ++slot) {
        if (ending_signals[slot] == signal_number) return slot;
    }
    return ending_signals.size();
}

extern "C" void on_ending_signal_while_writing(int signal_number) {
    const int saved_errno = errno;
    record.ending.store(true);
    const timespec step{0, wait_step_ns};
    for (int i = 0; i < wait_steps && record.writes_in_progress.load() > 0; ++i) {
        nanosleep(&step, nullptr);
    }
    const std::size_t slot = slot_of(signal_number);
    if (slot < ending_signals.size()) ::sigaction(signal_number, &record.previous[slot], nullptr);
    // Blocked until this handler returns, then it ends the process as it would have.
    ::raise(signal_number);
    errno = saved_errno;
}

sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : ending_signals) sigaddset(&set, signal_number);
    return set;
}

void install() {
    for (std::size_t slot = 0; slot < ending_signals.size(); ++slot) {
        struct sigaction previous {};
        ::sigaction(ending_signals[slot], nullptr, &previous);
        // Only a default action is taken over: an ignored signal stays ignored, and a handler
        // someone installed keeps its own course.
        if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
        record.previous[slot] = previous;
        struct sigaction action {};
        action.sa_handler = on_ending_signal_while_writing;
        sigfillset(&action.sa_mask);
        record.installed[slot] = ::sigaction(ending_signals[slot], &action, nullptr) == 0;
    }
}

void remove() {
    for (std::size_t slot = 0; slot < ending_signals.size(); ++slot) {
        if (!record.installed[slot]) continue;
        record.installed[slot] = false;
        struct sigaction current {};
        ::sigaction(ending_signals[slot], nullptr, &current);
        // Someone who took the signal over after us restores us when done; until then, theirs.
        if ((current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == on_ending_signal_while_writing) {
            ::sigaction(ending_signals[slot], &record.previous[slot], nullptr);
        }
    }
}

}  // namespace

EndingSignalFence::EndingSignalFence() {
    std::lock_guard lock(fences_mutex);
    if (fences++ == 0) install();
}

EndingSignalFence::~EndingSignalFence() {
    std::lock_guard lock(fences_mutex);
    if (--fences == 0) remove();
}

EndingSignalFence::Passage::Passage() {
    const sigset_t ending = ending_signal_set();
    pthread_sigmask(SIG_BLOCK, &ending, &saved_mask_);
    record.writes_in_progress.fetch_add(1);
    ending_ = record.ending.load();
}

EndingSignalFence::Passage::~Passage() {
    record.writes_in_progress.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

}  // namespace host
