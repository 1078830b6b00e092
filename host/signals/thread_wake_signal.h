// A signal whose only work is to end a blocking call in one thread (an ioctl that waits on a
// serial line's modem status, for one): its handler does nothing and is installed without
// SA_RESTART, so that the call returns EINTR instead of going on. Sent with pthread_kill to
// the thread that waits; nothing else sends a real-time signal unasked.
#pragma once

namespace host::signals {

// The signal's number once its handler is installed, which happens on the first call; -1 when
// someone else already handles it, so that it is theirs and a wait must do without it.
int thread_wake_signal();

}  // namespace host::signals
