// The resident program's lock file.
#include "host/resident/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace host {

namespace {
// A file of the same name left by a copy that removed it while this one opened it is another
// file: try again a few times.
constexpr int attempts = 5;

std::string describe(const std::string& path, int error) {
    return "cannot use the lock file " + path + ": " + std::strerror(error);
}

// True when `fd` is still the file that `path` names.
bool still_named(int fd, const std::string& path) {
    struct stat by_fd {};
    struct stat by_path {};
    return ::fstat(fd, &by_fd) == 0 && ::stat(path.c_str(), &by_path) == 0 &&
           by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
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

LockFile::Outcome LockFile::acquire(const std::string& path, std::unique_ptr<LockFile>& lock,
                                    std::string& error) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // O_NOFOLLOW: in a shared temporary folder another user could have left a symbolic
        // link under this name, leading to a file of ours.
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            error = describe(path, errno);
            return Outcome::failed;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            ::close(fd);
            error = "cannot use the lock file " + path + ": not a regular file of this user";
            return Outcome::failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int lock_error = errno;
            ::close(fd);
            if (lock_error == EWOULDBLOCK) return Outcome::held_elsewhere;
            error = describe(path, lock_error);
            return Outcome::failed;
        }
        if (still_named(fd, path)) {
            lock.reset(new LockFile(path, fd));
            return Outcome::acquired;
        }
        ::close(fd);
    }
    error = "cannot use the lock file " + path + ": it keeps being replaced";
    return Outcome::failed;
}

LockFile::~LockFile() {
    if (fd_ < 0) return;
    // Removed while still locked, so that a copy starting now never takes a file on its way out.
    ::unlink(path_.c_str());
    ::close(fd_);
}

bool LockFile::write_pid(pid_t pid, std::string& error) {
    const std::string line = std::to_string(pid) + "\n";
    if (::ftruncate(fd_, 0) != 0 ||
        ::pwrite(fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
        error = describe(path_, errno);
        return false;
    }
    return true;
}

void LockFile::leave_to_child() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace host
