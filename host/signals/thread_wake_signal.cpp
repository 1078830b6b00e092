// The signal that ends one thread's blocking call, installed once beside the hub's handlers.
#include "host/signals/thread_wake_signal.h"

#include <signal.h>

#include <mutex>

namespace host::signals {

namespace {

extern "C" void on_thread_wake_signal(int) {}

int installed_thread_wake_signal() {
    const int signal_number = SIGRTMIN + 2;
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) return -1;
    if (current.sa_handler == on_thread_wake_signal) return signal_number;
    // A handler someone else installed for the signal is left alone.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return -1;
    struct sigaction action {};
    action.sa_handler = on_thread_wake_signal;
    sigemptyset(&action.sa_mask);
    return ::sigaction(signal_number, &action, nullptr) == 0 ? signal_number : -1;
}

}  // namespace

int thread_wake_signal() {
    static int signal_number = -1;
    static std::once_flag once;
    std::call_once(once, [] { signal_number = installed_thread_wake_signal(); });
    return signal_number;
}

}  // namespace host::signals
