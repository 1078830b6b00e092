// A serial port's modem lines through their ioctls.
#include "host/digitizer/serial_modem_line.h"

#include "host/signals/thread_wake_signal.h"

#include <linux/serial.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>

#include <array>
#include <cerrno>

namespace host {

namespace {

// What a tty driver without the wait answers (ENOIOCTLCMD is the kernel's own, which some
// paths let through).
constexpr int kernel_no_ioctl_command = 515;
constexpr std::array unsupported_errors{EINVAL, ENOTTY, ENOSYS, kernel_no_ioctl_command};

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
    // The wait is only safe to start where end_wait can end it.
    if (signals::thread_wake_signal() < 0) return Wait::unsupported;
    if (ioctl(descriptor_, TIOCMIWAIT, TIOCM_CTS) == 0) return Wait::changed;
    const int error = errno;
    if (error == EINTR) return Wait::changed;
    if (is_unsupported(error)) return Wait::unsupported;
    fail(error);
    return Wait::failed;
}

void SerialModemLine::end_wait(pthread_t sampler) {
    const int wake = signals::thread_wake_signal();
    if (wake >= 0) pthread_kill(sampler, wake);
}

void SerialModemLine::on_sampler_thread() {
    sigset_t others;
    sigfillset(&others);
    // The faults a thread raises itself stay deliverable, as does the wait's own signal.
    for (const int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT})
        sigdelset(&others, own);
    const int wake = signals::thread_wake_signal();
    if (wake >= 0) sigdelset(&others, wake);
    pthread_sigmask(SIG_SETMASK, &others, nullptr);
}

}  // namespace host
