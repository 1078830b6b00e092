// Futex waits on the shared counters.
#include "host/web/ring_wait.h"

#include <emscripten/threading.h>

#include <climits>

namespace host::web {

void wait_for_change(const RingCounter& counter, std::uint32_t seen,
                     std::chrono::nanoseconds longest) {
    if (longest <= std::chrono::nanoseconds::zero()) return;
    const double longest_ms = std::chrono::duration<double, std::milli>(longest).count();
    // The futex compares the word itself: std::atomic<uint32_t> is that word, lock-free.
    emscripten_futex_wait(reinterpret_cast<volatile void*>(const_cast<RingCounter*>(&counter)),
                          seen, longest_ms);
}

void wake_waiters(RingCounter& counter) {
    emscripten_futex_wake(reinterpret_cast<volatile void*>(&counter), INT_MAX);
}

}  // namespace host::web
