// Runs a built program as a child process.
#include "tests/rawtodb/program_process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace rawtodb_test {
namespace {

// Runs in the child after the fork and ends only in execv or _exit, which skips the exit handlers
// and stdio buffers copied from the test process. A status of 126 means the limit could not be
// set, 127 that the program could not be started. The ignored signal and the limit both survive
// execv, and the limit does not affect the output pipe.
[[noreturn]] void run_child(const std::vector<char*>& argv, int output_fd,
                            std::optional<off_t> file_size_limit) {
    ::dup2(output_fd, STDOUT_FILENO);
    ::close(output_fd);
    if (file_size_limit) {
        // Ignored, the signal lets the write fail with an error instead of ending the program.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(*file_size_limit),
                           static_cast<rlim_t>(*file_size_limit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

std::string read_all(int fd) {
    std::string text;
    char piece[4096];
    for (;;) {
        const ssize_t count = ::read(fd, piece, sizeof piece);
        if (count > 0) {
            text.append(piece, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return text;
        }
    }
}

}  // namespace

ProcessResult run_program(const std::vector<std::string>& argv,
                          std::optional<off_t> file_size_limit) {
    std::vector<char*> child_argv;
    // execv wants non-const pointers but does not write through them. They point into argv's
    // strings, which outlive the fork.
    for (const auto& arg : argv) child_argv.push_back(const_cast<char*>(arg.c_str()));
    child_argv.push_back(nullptr);

    int output[2];
    if (::pipe(output) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(output[0]);
        run_child(child_argv, output[1], file_size_limit);
    }
    ::close(output[1]);
    // The order matters. The parent has closed its own write end, without which read_all would
    // never see end of file. It reads before waiting, since a child blocked on a full pipe would
    // never exit.
    ProcessResult result;
    result.standard_output = read_all(output[0]);
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    return result;
}

}  // namespace rawtodb_test
