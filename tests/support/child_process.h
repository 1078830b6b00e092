// The tests' one way to start another process: a built program, a helper such as Xvfb or
// pulseaudio, or a piece of the test itself run in a child of its own (a save killed half way,
// a lock holder). The child is killed and reaped when its owner goes, so that a failed test
// leaves nothing running, and every wait for it has a time limit.
#pragma once

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "base/unique_fd.h"

namespace testsupport {

// Where one of the child's standard streams comes from or goes to.
class Stream {
  public:
    enum class Kind { inherit, null, file, descriptor, pipe, same_as_output };

    // This process's own stream.
    static Stream inherit() { return Stream(Kind::inherit); }
    // /dev/null.
    static Stream null() { return Stream(Kind::null); }
    // A file: read for standard input; made or emptied (mode 0600) for the others.
    static Stream file(std::string path) { return Stream(Kind::file, std::move(path)); }
    // A descriptor of this process (a pseudo-terminal's side, a pipe's end), left open here.
    static Stream descriptor(int fd) { return Stream(Kind::descriptor, {}, fd); }
    // A pipe whose other end this process reads or writes (ChildProcess::pipe).
    static Stream pipe() { return Stream(Kind::pipe); }
    // Standard error to wherever standard output goes.
    static Stream same_as_output() { return Stream(Kind::same_as_output); }

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

  private:
    explicit Stream(Kind kind, std::string path = {}, int fd = -1)
        : kind_(kind), path_(std::move(path)), fd_(fd) {}

    Kind kind_;
    std::string path_;
    int fd_;
};

struct ChildOptions {
    // argv[0] is the program: a path, or a name looked up on PATH.
    std::vector<std::string> argv;
    // "NAME=value" settings over this process's environment, and names to take out of it.
    std::vector<std::string> environment;
    std::vector<std::string> unset_environment;
    // The working folder; empty: this process's.
    std::string directory;
    Stream input = Stream::inherit();
    Stream output = Stream::inherit();
    Stream error = Stream::inherit();
    // A session of its own (no controlling terminal, a process group of its own).
    bool new_session = false;
    // With a session of its own, this pseudo-terminal side (≥ 0) becomes its controlling
    // terminal, and every standard stream left to inherit goes to it, as a terminal's program.
    int controlling_terminal = -1;
    // Signals the child starts with ignored, as nohup ignores SIGHUP.
    std::vector<int> ignored_signals;
    // The largest file the child may write; SIGXFSZ is ignored with it, so that a write past
    // it fails with "File too large" instead of ending the child.
    std::optional<rlim_t> file_size_limit;
    // Another user the child runs as, with that user's group and no supplementary groups (only
    // root may ask it).
    struct User {
        uid_t uid;
        gid_t gid;
    };
    std::optional<User> user;
    // Descriptors of this process that the child keeps, under the same numbers.
    std::vector<int> kept_descriptors;
    // Runs in the child after everything above is in place, just before the program starts
    // (a job-control shell around it). Only what is safe after fork in a threaded process.
    std::function<void()> before_exec;
};

// How a child ended.
class ExitStatus {
  public:
    explicit ExitStatus(int wait_status) : raw_(wait_status) {}
    // A child whose end could not be learnt (reaped elsewhere): neither exited nor signaled,
    // so that it never reads as a success.
    static ExitStatus unknown() { return ExitStatus(unknown_status); }

    bool exited() const;
    bool signaled() const;
    // The exit status; -1 when it was ended by a signal.
    int exit_code() const;
    // The signal that ended it; 0 when it exited.
    int signal() const;
    // As a shell shows it: the exit status, or 128 + the signal; -1 when unknown.
    int shell_code() const;
    int raw() const { return raw_; }

  private:
    static constexpr int unknown_status = -1;
    int raw_;
};

class ChildProcess {
  public:
    // Starts the program; the failure says why it could not (a stream that cannot be opened,
    // a program that cannot be run).
    static base::Expected<ChildProcess> start(const ChildOptions& options);
    // Runs `body` in a child (a copy of this process) that then exits with status 0.
    static base::Expected<ChildProcess> fork_running(const std::function<void()>& body);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills and reaps the child if it still runs.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }
    // Sends `signal`; false when the child is gone.
    bool signal(int signal) const;
    // Blocks until the child ends or `timeout` passes; nothing after the timeout, the child
    // then still running.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
    // How it ended, if it has; never blocks.
    std::optional<ExitStatus> try_wait();
    // SIGKILL if it still runs, and reaped.
    ExitStatus kill_and_wait();
    // Blocks until the child stops (a job stopped by SIGTSTP) or `timeout` passes: the signal
    // that stopped it; nothing when it did not stop in time or ended instead (wait_for then
    // tells how). The stop is taken, so that the next call waits for the next one.
    std::optional<int> wait_for_stop(std::chrono::milliseconds timeout);

    // This process's end of a stream given as Stream::pipe (0, 1 or 2); invalid otherwise.
    base::UniqueFd& pipe(int stream) { return pipes_[stream]; }
    // Reads a pipe to its end (the child closed it), waiting at most `timeout` in all; what
    // came, and whether the end came.
    std::pair<std::string, bool> read_pipe(int stream, std::chrono::milliseconds timeout);

  private:
    ChildProcess(pid_t pid, base::UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    void reap();

    pid_t pid_ = -1;
    base::UniqueFd pidfd_;
    std::optional<ExitStatus> status_;
    base::UniqueFd pipes_[3];
};

// A pseudo-terminal: the side a terminal emulator holds, and the side a program runs on.
struct PseudoTerminal {
    base::UniqueFd master;
    base::UniqueFd slave;
};
// A new one, of `size` (none: the kernel's 0 x 0).
base::Expected<PseudoTerminal> open_pseudo_terminal(std::optional<winsize> size = std::nullopt);

// A pipe (both ends close-on-exec), such as a child made by fork_running writes to.
struct Pipe {
    base::UniqueFd read;
    base::UniqueFd write;
};
base::Expected<Pipe> open_pipe();

// Whether `program` is an executable file in one of PATH's folders, as a shell finds it.
bool on_path(const std::string& program);

// Reads what `fd` gives until its end or `timeout`, whichever comes first: what came, and
// whether the end came (a pseudo-terminal's master ends with EIO once its program is gone).
std::pair<std::string, bool> read_until_end(int fd, std::chrono::milliseconds timeout);

}  // namespace testsupport
