// The web form of the program's waits: a futex wait on one of the shared rings' counters, which
// the page's Atomics.notify ends. (Emscripten's poll() does not honour its timeout, so a wait
// through it would spin.)
#pragma once

#include <chrono>
#include <cstdint>

#include "host/web/web_rings.h"

namespace host::web {

// Waits until `counter` is no longer `seen` or `longest` has passed (it may end earlier).
void wait_for_change(const RingCounter& counter, std::uint32_t seen,
                     std::chrono::nanoseconds longest);
// Ends the waits on `counter`.
void wake_waiters(RingCounter& counter);

}  // namespace host::web
