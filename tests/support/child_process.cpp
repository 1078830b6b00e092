// Starting, waiting for and ending the tests' child processes.
#include "tests/support/child_process.h"

#include "host/signals/thread_wake_signal.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

// Starts programs by fork and exec, or a function in a forked copy, and follows each child through
// a pidfd. For a program, the parent prepares streams, arguments and a close-on-exec report pipe,
// forks, and then reads that pipe: end of file means the child got as far as its exec or its hook,
// a Report means that a step failed. From then on the object owns the child until reap() stores
// its status and closes the pidfd, and destroying or overwriting the owner of a running child
// kills it. Helpers open pipes and terminals and read them against a deadline.
extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

std::string system_error(const std::string& what) {
    // Reads errno when it runs, so it has to be called before anything else can change errno.
    return what + ": " + std::strerror(errno);
}

// This process's environment with the settings over it and the names taken out.
std::vector<std::string> child_environment(const ChildOptions& options) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    const auto remove = [&](const std::string& name) {
        // The "=" keeps the match to the whole name: removing PATH leaves PATHS alone.
        std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
    };
    for (const std::string& name : options.unset_environment) remove(name);
    // Settings come after the removals, so a name in both lists ends up set. Each setting first
    // removes its own name, so the last of two for the same name wins and no duplicate is left.
    for (const std::string& setting : options.environment) {
        remove(setting.substr(0, setting.find('=')));
        environment.push_back(setting);
    }
    return environment;
}

// The pointers lead into `strings`, which must stay alive and unchanged until the exec. The
// closing null is how exec finds the end of the array.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

int milliseconds_left(Clock::time_point deadline) {
    // Rounded up, so that 0.3 ms left becomes 1 and not a 0 that gives up early. A passed deadline
    // becomes 0, because poll takes a negative time as no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// What the child's standard streams become, opened here before the fork so that a file that
// cannot be opened is this process's error, not a child that fails unseen.
struct PreparedStreams {
    std::array<int, 3> source{-1, -1, -1};  // -1: left as it is
    std::array<base::UniqueFd, 3> opened;   // files and /dev/null, closed here after the fork
    // These close in the parent when start() returns. If they stayed open, a reader of the child's
    // output would never see its end.
    std::array<base::UniqueFd, 3> child_ends;
    std::array<base::UniqueFd, 3> parent_ends;
};

base::Expected<void> prepare(const Stream& stream, int number, int terminal,
                             PreparedStreams& prepared) {
    const bool reads = number == STDIN_FILENO;
    const auto open_file = [&](const std::string& path) -> base::Expected<void> {
        const int flags = reads ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
        // The flag covers only this descriptor: the copy that dup2 makes in the child stays open
        // across the exec.
        prepared.opened[number].reset(::open(path.c_str(), flags | O_CLOEXEC, 0600));
        if (!prepared.opened[number]) return base::failure(system_error("cannot open " + path));
        prepared.source[number] = prepared.opened[number].get();
        return {};
    };
    switch (stream.kind()) {
        case Stream::Kind::inherit:
            // A negative `terminal` leaves the stream as it is. Otherwise the terminal replaces
            // each inherited stream.
            prepared.source[number] = terminal;
            return {};
        case Stream::Kind::null:
            return open_file("/dev/null");
        case Stream::Kind::file:
            return open_file(stream.path());
        case Stream::Kind::descriptor:
            // Borrowed, not owned: the caller keeps it open until the fork and closes it.
            prepared.source[number] = stream.fd();
            return {};
        case Stream::Kind::pipe: {
            auto ends = open_pipe();
            if (!ends) return base::failure(ends.error());
            // For standard input the child reads and the parent writes. For output and error the
            // ends swap.
            prepared.child_ends[number] = std::move(reads ? ends->read : ends->write);
            prepared.parent_ends[number] = std::move(reads ? ends->write : ends->read);
            prepared.source[number] = prepared.child_ends[number].get();
            return {};
        }
        case Stream::Kind::same_as_output:
            // Resolved in the child, which sets up its streams in the order 0, 1, 2: by the time
            // error is copied from 1, that is already the new output.
            prepared.source[number] = STDOUT_FILENO;
            return {};
    }
    return {};
}

void keep_across_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

// The steps in the child that can fail, as the parent names them.
enum class Step : int { terminal, streams, folder, file_size_limit, user, program };
// Indexed by the value of Step, so the order must match the enum. `program` has no entry, and
// step_failure returns before the lookup for it.
constexpr const char* step_names[] = {"take the terminal", "set up the standard streams",
                                      "enter the folder", "limit the file size", "become the user"};

// "cannot run PROGRAM", or the step that failed before it could.
std::string step_failure(Step step, const ChildOptions& options) {
    if (step == Step::program) return "cannot run " + options.argv[0];
    const std::string where = step == Step::folder ? " " + options.directory : "";
    return "cannot " + std::string(step_names[static_cast<int>(step)]) + where + " for " +
           options.argv[0];
}

// What a child that failed tells its parent through the report pipe.
struct Report {
    // Sent as raw bytes between two copies of the same process. It is far smaller than PIPE_BUF,
    // so the pipe takes it in one piece.
    Step step;
    int error;
};

// In the child: everything the options ask for, then the program. Only calls that are safe
// after fork in a threaded process; a failure is reported through `report` with its step.
[[noreturn]] void become_program(const ChildOptions& options, const PreparedStreams& streams,
                                 char* const* argv, char* const* envp, int report) {
    const auto fail = [&](Step step) {
        // errno is saved first, since the write could change it. The child leaves by _exit, so
        // that it neither runs the parent's exit handlers nor flushes its copied buffers.
        const Report told{step, errno};
        if (report >= 0) {
            const ssize_t written = ::write(report, &told, sizeof told);
            static_cast<void>(written);  // nothing more a failing child can do
        }
        ::_exit(127);
    };
    // Only a session leader can take a controlling terminal, so asking for one implies a new
    // session.
    if (options.new_session || options.controlling_terminal >= 0) ::setsid();
    if (options.controlling_terminal >= 0 && ::ioctl(options.controlling_terminal, TIOCSCTTY, 0))
        fail(Step::terminal);
    for (int number = 0; number < 3; ++number) {
        const int source = streams.source[number];
        if (source < 0) continue;
        // dup2 onto the same number does nothing and would leave close-on-exec set, and the
        // program would then start without this stream.
        if (source == number) {
            keep_across_exec(number);
        } else if (::dup2(source, number) < 0) {
            fail(Step::streams);
        }
    }
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) fail(Step::folder);
    // An ignored signal stays ignored across the exec, unlike one with a handler.
    for (const int signal : options.ignored_signals) ::signal(signal, SIG_IGN);
    if (options.file_size_limit) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // program. The hard limit is set as well, so an unprivileged program cannot raise it
        // again.
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail(Step::file_size_limit);
    }
    if (options.user) {
        // The user goes last: after setuid the child no longer has the right to change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(options.user->gid) != 0 ||
            ::setuid(options.user->uid) != 0)
            fail(Step::user);
    }
    for (const int fd : options.kept_descriptors) keep_across_exec(fd);
    if (options.before_exec) {
        // What the hook starts may outlive this step (a shell that waits for its job): the
        // report pipe must not wait for it, so a failure after it shows only as status 127.
        ::close(report);
        // Makes fail() skip its write, which could otherwise land in a file that the hook opened
        // under the same number.
        report = -1;
        options.before_exec();
    }
    const char* program = argv[0];
    // A name with a slash is used as a path. Any other is searched for along the PATH of the
    // calling process, not one set in `envp`.
    if (std::strchr(program, '/') != nullptr) {
        ::execve(program, argv, envp);
    } else {
        ::execvpe(program, argv, envp);
    }
    fail(Step::program);
    ::_exit(127);
}

base::Expected<base::UniqueFd> watch(pid_t pid) {
    // A child that has already ended keeps its pid until it is reaped, so the pid cannot mean
    // another process here.
    base::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) return base::failure(system_error("cannot watch child " + std::to_string(pid)));
    return pidfd;
}

}  // namespace

bool ExitStatus::exited() const {
    // The wait macros make sense only for a value from waitpid, so the unknown marker is ruled out
    // first.
    return raw_ != unknown_status && WIFEXITED(raw_);
}

bool ExitStatus::signaled() const {
    return raw_ != unknown_status && WIFSIGNALED(raw_);
}

int ExitStatus::exit_code() const {
    return exited() ? WEXITSTATUS(raw_) : -1;
}

int ExitStatus::signal() const {
    return signaled() ? WTERMSIG(raw_) : 0;
}

// Follows the shell: an exit code as it is, 128 plus the number for a signal (SIGKILL, 9, gives
// 137), and -1 when the status is unknown.
int ExitStatus::shell_code() const {
    if (exited()) return exit_code();
    return signaled() ? 128 + signal() : -1;
}

base::Expected<ChildProcess> ChildProcess::start(const ChildOptions& options) {
    if (options.argv.empty()) return base::failure("no program to run");
    PreparedStreams streams;
    const Stream* wanted[3] = {&options.input, &options.output, &options.error};
    for (int number = 0; number < 3; ++number) {
        auto prepared = prepare(*wanted[number], number, options.controlling_terminal, streams);
        if (!prepared) return base::failure(prepared.error());
    }
    // All of this is built before the fork. Another thread may hold the allocator's lock at that
    // moment, and in the child nobody would ever release it.
    std::vector<std::string> arguments = options.argv;
    std::vector<std::string> environment = child_environment(options);
    const std::vector<char*> argv = pointers_to(arguments);
    const std::vector<char*> envp = pointers_to(environment);
    auto report = open_pipe();
    if (!report) return base::failure(report.error());

    const pid_t pid = ::fork();
    if (pid < 0) return base::failure(system_error("cannot fork"));
    if (pid == 0) become_program(options, streams, argv.data(), envp.data(), report->write.get());
    // The parent's copy of the write end must go, or the read below would never come to an end of
    // file.
    report->write.reset();
    auto pidfd = watch(pid);
    // The child gets its owner even when watching failed, so that it can still be killed and
    // reaped.
    ChildProcess child(pid, pidfd ? std::move(*pidfd) : base::UniqueFd());
    if (!pidfd) {
        child.kill_and_wait();
        return base::failure(pidfd.error());
    }
    Report report_of_child{};
    ssize_t got = 0;
    do {
        // Blocks until the child has run its exec, closed the pipe for its hook, or reported a
        // failed step.
        got = ::read(report->read.get(), &report_of_child, sizeof report_of_child);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof report_of_child)) {
        // The child is already on its way out, and this reaps it.
        child.kill_and_wait();
        return base::failure(step_failure(report_of_child.step, options) + ": " +
                             std::strerror(report_of_child.error));
    }
    for (int number = 0; number < 3; ++number)
        child.pipes_[number] = std::move(streams.parent_ends[number]);
    return child;
}

base::Expected<ChildProcess> ChildProcess::fork_running(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return base::failure(system_error("cannot fork"));
    if (pid == 0) {
        // Nothing may unwind out of the child into the test that forked it.
        try {
            // Runs on a copy of the caller's memory with only the calling thread in it. The child
            // ends with status 0 if `body` returns and 1 if it throws.
            body();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    auto pidfd = watch(pid);
    ChildProcess child(pid, pidfd ? std::move(*pidfd) : base::UniqueFd());
    if (!pidfd) {
        child.kill_and_wait();
        return base::failure(pidfd.error());
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)), status_(other.status_) {
    // With the pid exchanged for -1 above, just one object owns the child, and the source has none
    // to kill when it is destroyed.
    for (int number = 0; number < 3; ++number) pipes_[number] = std::move(other.pipes_[number]);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    // Without this, assigning an object to itself would kill its own child.
    if (this == &other) return *this;
    if (running()) kill_and_wait();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    status_ = other.status_;
    for (int number = 0; number < 3; ++number) pipes_[number] = std::move(other.pipes_[number]);
    return *this;
}

ChildProcess::~ChildProcess() {
    if (running()) kill_and_wait();
}

bool ChildProcess::signal(int signal) const {
    // Once the child is reaped, its pid may belong to another process, so only a running child is
    // signalled.
    return running() && ::kill(pid_, signal) == 0;
}

void ChildProcess::reap() {
    int raw = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(pid_, &raw, 0);
    } while (got < 0 && errno == EINTR);
    // If waitpid fails, the status becomes unknown instead of staying empty, so the child is not
    // waited for again.
    status_.emplace(got == pid_ ? ExitStatus(raw) : ExitStatus::unknown());
    pidfd_.reset();
}

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    // A child already reaped gives its stored status again. Without one, as after a move from a
    // running child, the result is empty at once.
    if (pid_ <= 0 || status_) return status_;
    const auto deadline = Clock::now() + timeout;
    pollfd ended{pidfd_.get(), POLLIN, 0};
    for (;;) {
        // The pidfd becomes readable when the child ends, so reap() does not block for long. The
        // time left is worked out anew on each round, so interruptions do not stretch the wait.
        const int ready = ::poll(&ended, 1, milliseconds_left(deadline));
        if (ready > 0) break;
        if (ready == 0 || errno != EINTR) return std::nullopt;
    }
    reap();
    return status_;
}

std::optional<ExitStatus> ChildProcess::try_wait() {
    return wait_for(std::chrono::milliseconds(0));
}

ExitStatus ChildProcess::kill_and_wait() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        // A child that had ended before the kill keeps its real status, since SIGKILL does nothing
        // to it any more.
        reap();
    }
    return status_.value_or(ExitStatus::unknown());
}

std::optional<int> ChildProcess::wait_for_stop(std::chrono::milliseconds timeout) {
    if (!running()) return std::nullopt;
    // The pidfd shows only an end, not a stop. waitid shows either but has no time limit: it
    // blocks in a thread of its own, which the thread wake signal frees once the time is up.
    const int wake = host::signals::thread_wake_signal();
    if (wake < 0) return std::nullopt;
    // With P_PIDFD, waitid takes the descriptor's number in place of a pid.
    const auto pidfd = static_cast<id_t>(pidfd_.get());
    std::atomic<bool> time_up{false};
    std::promise<std::optional<siginfo_t>> seen_promise;
    std::future<std::optional<siginfo_t>> seen = seen_promise.get_future();
    std::thread waiter([&] {
        siginfo_t info{};
        // Looked at, not taken: an end stays for wait_for to reap.
        int looked = ::waitid(P_PIDFD, pidfd, &info, WSTOPPED | WEXITED | WNOWAIT);
        while (looked != 0 && errno == EINTR && !time_up.load())
            looked = ::waitid(P_PIDFD, pidfd, &info, WSTOPPED | WEXITED | WNOWAIT);
        seen_promise.set_value(looked == 0 ? std::optional(info) : std::nullopt);
    });
    // time_up has to be set before the first signal: a waiter woken earlier would find it false
    // and go back to waiting.
    if (seen.wait_for(timeout) != std::future_status::ready) {
        time_up.store(true);
        // The signal may come before the waiter has begun to wait: sent until it is free.
        do {
            pthread_kill(waiter.native_handle(), wake);
        } while (seen.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
    }
    // The thread uses this function's locals by reference, so it must be over before they go.
    waiter.join();
    const std::optional<siginfo_t> info = seen.get();
    // An end also frees the waiter. It counts as no stop, and the status is still there for
    // wait_for.
    if (!info || info->si_code != CLD_STOPPED) return std::nullopt;
    // Taken now, so that the next call waits for the next stop.
    siginfo_t taken{};
    ::waitid(P_PIDFD, pidfd, &taken, WSTOPPED | WNOHANG);
    // For a stop this is the signal that caused it, such as SIGSTOP.
    return info->si_status;
}

std::pair<std::string, bool> ChildProcess::read_pipe(int stream,
                                                     std::chrono::milliseconds timeout) {
    // A stream that was not a pipe has no descriptor here and gives empty text and true at once.
    return read_until_end(pipes_[stream].get(), timeout);
}

base::Expected<PseudoTerminal> open_pseudo_terminal(std::optional<winsize> size) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, size ? &*size : nullptr) != 0)
        return base::failure(system_error("no pseudo-terminal"));
    PseudoTerminal terminal{base::UniqueFd(master), base::UniqueFd(slave)};
    // openpty has no close-on-exec option, so the flag is set afterwards. Without it, later
    // children would inherit both ends and could hold the terminal open.
    for (const int fd : {master, slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return terminal;
}

base::Expected<Pipe> open_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return base::failure(system_error("no pipe"));
    return Pipe{base::UniqueFd(ends[0]), base::UniqueFd(ends[1])};
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // The <= lets a trailing colon count: "/bin:" gives /bin and then an empty entry, which stands
    // for the current folder.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        struct stat info {};
        // Folders usually pass the X_OK test too, so only regular files count.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The flag is true when the stream came to its end and false when time ran out or poll failed.
// Either way the text read so far is returned.
std::pair<std::string, bool> read_until_end(int fd, std::chrono::milliseconds timeout) {
    if (fd < 0) return {{}, true};  // nothing to read: poll would wait out the time for it
    const auto deadline = Clock::now() + timeout;
    std::string text;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, milliseconds_left(deadline));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return {text, false};
        char piece[4096];
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        // A read error also counts as the end: on Linux the master of a pseudo-terminal gives EIO,
        // not 0, once its other side is closed.
        if (got <= 0) return {text, true};
        text.append(piece, static_cast<std::size_t>(got));
    }
}

}  // namespace testsupport
