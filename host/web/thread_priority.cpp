// The clock thread's scheduling in a page: the browser runs each worker as it sees fit and lets
// no thread ask for more, so every thread stays as it was (the sound rests on the ring's fill).
#include "host/realtime/thread_priority.h"

namespace host::realtime {

Scheduling raise_thread_priority() {
    return Scheduling::unchanged;
}

void set_busy_waiting(Scheduling /*obtained*/, bool /*busy*/) {}

}  // namespace host::realtime
