// The resident program's lock file.
#include "host/resident/lock_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/settings/quoted_value.h"

namespace host {

namespace {
// A file of the same name left by a copy that removed it while this one opened it is another
// file: try again a few times.
constexpr int attempts = 5;
// How long a resident copy that has just taken the lock may take to write its id.
constexpr auto pid_wait = std::chrono::seconds(1);
constexpr auto poll_interval = std::chrono::milliseconds(10);
constexpr auto stop_wait = std::chrono::seconds(5);

std::string describe(const std::string& path, const std::string& reason) {
    return "cannot use the lock file " + quote_value(path) + ": " + reason;
}

std::string describe(const std::string& path, int error) {
    return describe(path, std::strerror(error));
}

// Why an open with O_NOFOLLOW failed: a symbolic link in the last place reads as a loop.
std::string describe_open_failure(const std::string& path, int error) {
    struct stat info {};
    if (error == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return describe(path, "it is a symbolic link");
    return describe(path, error);
}

// What stands under the lock file's name when it is no regular file.
std::string kind_of(mode_t mode) {
    static constexpr std::pair<mode_t, const char*> kinds[] = {
        {S_IFIFO, "a named pipe"},       {S_IFSOCK, "a socket"},      {S_IFDIR, "a folder"},
        {S_IFCHR, "a character device"}, {S_IFBLK, "a block device"},
    };
    for (const auto& [kind, name] : kinds) {
        if ((mode & S_IFMT) == kind) return name;
    }
    return "something other than a file";
}

// Whether the open file may serve as the lock file, and why not. Another user's file, or one
// with a second hard link (another name for a file elsewhere), would have its contents replaced
// by the process id; another user's named pipe would hold a reader for ever.
base::Expected<void> usable(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return base::failure(describe(path, errno));
    if (!S_ISREG(info.st_mode)) {
        return base::failure(
            describe(path, "it is " + kind_of(info.st_mode) + ", not a regular file of this user"));
    }
    if (info.st_uid != ::geteuid()) {
        return base::failure(describe(
            path, "it belongs to user " + std::to_string(info.st_uid) + ", not to this user"));
    }
    if (info.st_nlink > 1) return base::failure(describe(path, "it has another hard link"));
    return {};
}

// True when `fd` is still the file that `path` names.
bool still_named(int fd, const std::string& path) {
    struct stat by_fd {};
    struct stat by_path {};
    return ::fstat(fd, &by_fd) == 0 && ::stat(path.c_str(), &by_path) == 0 &&
           by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

// True when nobody holds the lock on `fd`. The shared lock taken to find out goes at once.
bool lock_free(int fd) {
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return false;
    ::flock(fd, LOCK_UN);
    return true;
}

// Takes the exclusive lock without waiting for a holder. A --status or --stop looking at the
// file holds a shared lock for an instant, so a lock found held is looked at once more.
bool take_lock(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    std::this_thread::sleep_for(poll_interval);
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

std::optional<pid_t> read_pid(int fd) {
    char text[32];
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    if (got <= 0) return std::nullopt;
    pid_t pid = 0;
    const auto [end, failure] = std::from_chars(text, text + got, pid);
    if (failure != std::errc{} || pid <= 0 || end == text + got || *end != '\n')
        return std::nullopt;
    return pid;
}

// The holder's id when the file at `path`, open as `fd`, is held; nothing when it is not; the
// reason when something is wrong.
base::Expected<std::optional<pid_t>> held_by(int fd, const std::string& path) {
    if (auto fit = usable(fd, path); !fit) return base::failure(std::move(fit).error());
    const auto give_up = std::chrono::steady_clock::now() + pid_wait;
    while (!lock_free(fd)) {
        if (auto pid = read_pid(fd)) return pid;
        if (std::chrono::steady_clock::now() >= give_up)
            return base::failure(describe(path, "it is locked but holds no process id"));
        std::this_thread::sleep_for(poll_interval);
    }
    return std::optional<pid_t>();
}

// A descriptor that becomes readable when the process ends; none where the system has none.
base::UniqueFd open_process(pid_t pid) {
#ifdef SYS_pidfd_open
    return base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    static_cast<void>(pid);
    return base::UniqueFd();
#endif
}

// Whether the holder has let the lock on `lock_fd` go within `patience`: waits on the end of
// the process (`process_fd`); without such a descriptor, looks at the lock now and then.
bool ended_within(int process_fd, int lock_fd, std::chrono::milliseconds patience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    if (process_fd >= 0) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            pollfd end{process_fd, POLLIN, 0};
            const int ready = ::poll(&end, 1, static_cast<int>(std::max<long>(left.count(), 0)));
            if (ready > 0) return true;
            if (ready == 0 || errno != EINTR) break;
        }
        return lock_free(lock_fd);
    }
    while (!lock_free(lock_fd)) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

// Opens the lock file to look at it; no descriptor when there is none, the reason when it
// cannot be opened. Without waiting: in a shared temporary folder another user may have put a
// named pipe there, whose open would wait for a writer.
base::Expected<base::UniqueFd> open_to_look(const std::string& path) {
    base::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd && errno != ENOENT) return base::failure(describe_open_failure(path, errno));
    return fd;
}

void say(std::string_view program_name, const std::string& line) {
    std::fprintf(stdout, "%.*s: %s\n", static_cast<int>(program_name.size()), program_name.data(),
                 line.c_str());
}

void complain(std::string_view program_name, const std::string& line) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program_name.size()), program_name.data(),
                 line.c_str());
}
}  // namespace

std::string LockFile::default_path(std::string_view program_name, const Environment& environment) {
    const std::string name(program_name);
    if (auto runtime = environment("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
        return (std::filesystem::path(*runtime) / (name + ".pid")).string();
    std::string temporary = "/tmp";
    if (auto tmpdir = environment("TMPDIR"); tmpdir && !tmpdir->empty()) temporary = *tmpdir;
    return (std::filesystem::path(temporary) / (name + "-" + std::to_string(::getuid()) + ".pid"))
        .string();
}

base::Expected<std::unique_ptr<LockFile>> LockFile::acquire(const std::string& path) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // O_NOFOLLOW: in a shared temporary folder another user could have left a symbolic
        // link under this name, leading to a file of ours.
        base::UniqueFd fd(::open(
            path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
        if (!fd) return base::failure(describe_open_failure(path, errno));
        if (auto fit = usable(fd.get(), path); !fit) return base::failure(std::move(fit).error());
        if (!take_lock(fd.get())) {
            const int lock_error = errno;
            if (lock_error == EWOULDBLOCK) return std::unique_ptr<LockFile>();
            return base::failure(describe(path, lock_error));
        }
        if (still_named(fd.get(), path))
            return std::unique_ptr<LockFile>(new LockFile(path, std::move(fd)));
    }
    return base::failure(describe(path, "it keeps being replaced"));
}

base::Expected<std::optional<pid_t>> LockFile::holder(const std::string& path) {
    auto fd = open_to_look(path);
    if (!fd) return base::failure(std::move(fd).error());
    if (!*fd) return std::optional<pid_t>();
    return held_by(fd->get(), path);
}

base::Expected<LockFile::StopOutcome> LockFile::stop_holder(
    const std::string& path, std::chrono::milliseconds patience,
    const std::function<void(pid_t)>& still_running) {
    auto looked = open_to_look(path);
    if (!looked) return base::failure(std::move(looked).error());
    const base::UniqueFd fd = std::move(*looked);
    if (!fd) return StopOutcome::none_resident;
    const auto held = held_by(fd.get(), path);
    if (!held) return base::failure(held.error());
    if (!*held) return StopOutcome::none_resident;
    const pid_t pid = **held;
    // Taken before the signal, so that the process cannot end and its id go to another first.
    const base::UniqueFd process = open_process(pid);
    if (::kill(pid, SIGTERM) != 0)
        return base::failure("cannot stop process " + std::to_string(pid) + ": " +
                             std::strerror(errno));
    if (!ended_within(process.get(), fd.get(), patience)) still_running(pid);
    // The copy lets the lock go as its very last step, once everything is put back.
    while (::flock(fd.get(), LOCK_SH) != 0) {
        if (errno != EINTR) return base::failure(describe(path, errno));
    }
    ::flock(fd.get(), LOCK_UN);
    // And the process itself is gone, not only on its way out, when this returns.
    if (process) {
        pollfd end{process.get(), POLLIN, 0};
        while (::poll(&end, 1, -1) < 0 && errno == EINTR) {
        }
    }
    return StopOutcome::stopped;
}

int resident_status_command(std::string_view program_name, const Environment& environment) {
    const std::string path = LockFile::default_path(program_name, environment);
    const auto pid = LockFile::holder(path);
    if (!pid) {
        complain(program_name, pid.error());
        return 1;
    }
    if (!*pid) {
        say(program_name, "not resident (no copy holds " + quote_value(path) + ")");
        return 1;
    }
    say(program_name,
        "resident as process " + std::to_string(**pid) + " (lock file " + quote_value(path) + ")");
    return 0;
}

int resident_stop_command(std::string_view program_name, const Environment& environment) {
    const std::string path = LockFile::default_path(program_name, environment);
    bool waited = false;
    pid_t waited_for = 0;
    const auto still_running = [&](pid_t pid) {
        waited = true;
        waited_for = pid;
        complain(program_name, "process " + std::to_string(pid) +
                                   " is still running; sent SIGTERM; it ends when the sound "
                                   "server or X server it waits for answers (Ctrl-C stops "
                                   "waiting, not the process)");
    };
    const auto stopped = LockFile::stop_holder(path, stop_wait, still_running);
    if (!stopped) {
        complain(program_name, stopped.error());
        return 1;
    }
    if (*stopped == LockFile::StopOutcome::none_resident) {
        complain(program_name,
                 "no resident copy to stop (no copy holds " + quote_value(path) + ")");
        return 1;
    }
    if (waited) complain(program_name, "process " + std::to_string(waited_for) + " ended");
    return 0;
}

LockFile::~LockFile() {
    // Removed while still locked, so that a copy starting now never takes a file on its way out;
    // the descriptor, and the lock with it, goes after.
    if (fd_) ::unlink(path_.c_str());
}

base::Expected<void> LockFile::write_pid(pid_t pid) {
    const std::string line = std::to_string(pid) + "\n";
    if (::ftruncate(fd_.get(), 0) != 0) return base::failure(describe(path_, errno));
    const ssize_t written = ::pwrite(fd_.get(), line.data(), line.size(), 0);
    if (written < 0) return base::failure(describe(path_, errno));
    // A write cut short sets no errno: the file could not grow (a full disk, a file size limit).
    if (static_cast<std::size_t>(written) != line.size()) {
        return base::failure(describe(path_, "wrote only " + std::to_string(written) + " of " +
                                                 std::to_string(line.size()) +
                                                 " bytes of the process id"));
    }
    return {};
}

void LockFile::leave_to_child() {
    fd_.reset();
}

}  // namespace host
