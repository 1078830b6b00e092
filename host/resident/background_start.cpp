// Forking into the background with a readiness report to the command.
#include "host/resident/background_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace host {

namespace {
constexpr char ready_byte = 'R';

void report(const std::string& program_name, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_name.c_str(), message.c_str());
}

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    return 1;  // killed by a signal before it was ready: the start failed
}

// Reads the one readiness byte; false on end of file (the child ended) or the time limit.
bool read_ready(int fd, int limit_ms, bool& timed_out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            return false;
        }
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        return got == 1 && byte == ready_byte;
    }
}
}  // namespace

std::optional<int> BackgroundStart::fork_and_wait(const std::string& program_name) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        report(program_name,
               std::string("cannot start in the background: ") + std::strerror(errno));
        return 1;
    }
    base::UniqueFd reading(channel[0]);
    base::UniqueFd writing(channel[1]);
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child < 0) {
        report(program_name,
               std::string("cannot start in the background: ") + std::strerror(errno));
        return 1;
    }
    // Each process closes the end it does not use, so that the command reads end of file once
    // the child has gone without reporting.
    if (child == 0) {
        reading.reset();
        ready_ = std::move(writing);
        ::setsid();
        return std::nullopt;
    }
    writing.reset();
    ready_ = std::move(reading);
    return wait_for_child(program_name, child);
}

int BackgroundStart::wait_for_child(const std::string& program_name, int child) {
    bool timed_out = false;
    const bool ready = read_ready(ready_.get(), start_up_limit_ms, timed_out);
    ready_.reset();
    if (ready) return 0;  // the child lives on by itself
    if (timed_out) {
        ::kill(child, SIGKILL);
        report(program_name, "the background process did not finish starting; stopped it");
    }
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return timed_out ? 1 : status_of(wait_status);
}

base::Expected<void> BackgroundStart::report_ready() {
    base::UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_device)
        return base::failure(std::string("cannot open /dev/null: ") + std::strerror(errno));
    std::fflush(nullptr);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(null_device.get(), stream);
    null_device.reset();
    // The resident process holds no folder of the user's open, so it never keeps a file
    // system from being unmounted; every path it still needs was made absolute.
    const bool moved = ::chdir("/") == 0;
    static_cast<void>(moved);  // staying where it started is harmless
    // The command may have been killed meanwhile; the resident process goes on all the same.
    const char byte = ready_byte;
    const bool told = ::write(ready_.get(), &byte, 1) == 1;
    static_cast<void>(told);
    ready_.reset();
    return {};
}

}  // namespace host
