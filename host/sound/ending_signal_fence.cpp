// The fence's state is process-wide: a signal handler can reach nothing else. Only lock-free
// atomics and nanosleep(2) are used in its step.
#include "host/sound/ending_signal_fence.h"

#include <pthread.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "host/signals/signal_hub.h"

namespace host {

namespace {

constexpr std::array<int, 3> ending_signals = {SIGTERM, SIGHUP, SIGINT};
// The step waits at most this long for a write in progress (a stuck disk must not keep the
// process from ending).
constexpr int wait_steps = 2'000;
constexpr long wait_step_ns = 500'000;

struct FenceRecord {
    std::atomic<int> writes_in_progress{0};
    std::atomic<bool> ending{false};
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constinit FenceRecord record;

// The fence's step in the signal hub, which then ends the process as the signal would have.
extern "C" void on_ending_signal_while_writing(int) {
    record.ending.store(true);
    const timespec step{0, wait_step_ns};
    for (int i = 0; i < wait_steps && record.writes_in_progress.load() > 0; ++i) {
        nanosleep(&step, nullptr);
    }
}

// Installing and removing (never in a handler): the live fences, counted, and their one
// registration with the hub while there are any.
std::mutex fences_mutex;
int fences = 0;
signals::Registration& registration() {
    static signals::Registration steps;
    return steps;
}

sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : ending_signals) sigaddset(&set, signal_number);
    return set;
}

}  // namespace

EndingSignalFence::EndingSignalFence() {
    std::lock_guard lock(fences_mutex);
    if (fences++ == 0) {
        registration() = signals::Registration(signals::Step::finish_writes, ending_signals,
                                               on_ending_signal_while_writing);
    }
}

EndingSignalFence::~EndingSignalFence() {
    std::lock_guard lock(fences_mutex);
    if (--fences == 0) registration() = signals::Registration();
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
