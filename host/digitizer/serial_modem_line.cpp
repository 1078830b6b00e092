// A serial port's modem lines through their ioctls.
#include "host/digitizer/serial_modem_line.h"

#include <linux/serial.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace host {

namespace {

// What a tty driver without the wait answers (ENOIOCTLCMD is the kernel's own, which some
// paths let through).
constexpr int kernel_no_ioctl_command = 515;
constexpr std::array unsupported_errors{EINVAL, ENOTTY, ENOSYS, kernel_no_ioctl_command};

extern "C" void on_wait_ending_signal(int) {}

// A real-time signal: nothing sends those unasked, so no other thread of the program sees it.
int wait_ending_signal() {
    return SIGRTMIN + 2;
}

// Installed once, without SA_RESTART, so that the signal ends the wait with EINTR instead of
// restarting it. A handler someone else installed for the signal is left alone (false).
bool wait_ending_handler_installed() {
    static bool installed = false;
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(wait_ending_signal(), nullptr, &current) != 0) return;
        if (current.sa_handler == on_wait_ending_signal) {
            installed = true;
            return;
        }
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
        struct sigaction action {};
        action.sa_handler = on_wait_ending_signal;
        sigemptyset(&action.sa_mask);
        installed = ::sigaction(wait_ending_signal(), &action, nullptr) == 0;
    });
    return installed;
}

bool is_unsupported(int error) {
    for (const int each : unsupported_errors)
        if (error == each) return true;
    return false;
}

}  // namespace

SerialModemLine::SerialModemLine(int descriptor) : descriptor_(descriptor) {}

SampledLine::Nanoseconds SerialModemLine::now() {
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return static_cast<Nanoseconds>(at.tv_sec) * 1'000'000'000u +
           static_cast<Nanoseconds>(at.tv_nsec);
}

void SerialModemLine::sleep_until(Nanoseconds at_ns) {
    timespec at{};
    at.tv_sec = static_cast<time_t>(at_ns / 1'000'000'000u);
    at.tv_nsec = static_cast<long>(at_ns % 1'000'000'000u);
    // A signal ends the sleep early, which only brings the next reading forward.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

bool SerialModemLine::fail(int error) {
    // A port that fails once is gone (EIO once unplugged): it is not asked again.
    int none = 0;
    lost_errno_.compare_exchange_strong(none, error != 0 ? error : EIO, std::memory_order_relaxed);
    return false;
}

bool SerialModemLine::read(bool& level) {
    if (lost_errno() != 0) return false;
    int lines = 0;
    if (ioctl(descriptor_, TIOCMGET, &lines) != 0) return fail(errno);
    level = (lines & TIOCM_CTS) != 0;
    return true;
}

bool SerialModemLine::count_changes(std::uint64_t& count) {
    serial_icounter_struct counters{};
    if (ioctl(descriptor_, TIOCGICOUNT, &counters) != 0) return false;
    count = static_cast<std::uint32_t>(counters.cts);
    return true;
}

SampledLine::Wait SerialModemLine::wait_for_change() {
    if (lost_errno() != 0) return Wait::failed;
    if (!wait_ending_handler_installed()) return Wait::unsupported;
    if (ioctl(descriptor_, TIOCMIWAIT, TIOCM_CTS) == 0) return Wait::changed;
    const int error = errno;
    if (error == EINTR) return Wait::changed;
    if (is_unsupported(error)) return Wait::unsupported;
    fail(error);
    return Wait::failed;
}

void SerialModemLine::end_wait(pthread_t sampler) {
    if (wait_ending_handler_installed()) pthread_kill(sampler, wait_ending_signal());
}

void SerialModemLine::on_sampler_thread() {
    sigset_t others;
    sigfillset(&others);
    // The faults a thread raises itself stay deliverable, as does the wait's own signal.
    for (const int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT})
        sigdelset(&others, own);
    if (wait_ending_handler_installed()) sigdelset(&others, wait_ending_signal());
    pthread_sigmask(SIG_SETMASK, &others, nullptr);
}

}  // namespace host
