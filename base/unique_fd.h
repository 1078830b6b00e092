// The one owner of a file descriptor: closes it when it goes, moves but never copies. A file
// that was written is closed through close(), which reports the error that a write cached by
// the kernel (NFS, a full disk) may only show then.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up to the caller, who closes it.
    int release() noexcept { return std::exchange(fd_, -1); }

    // Closes what it holds (errors unseen, as a destructor must) and takes `fd`.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) ::close(old);
    }

    // Closes what it holds; 0, or the errno of a close that failed. Linux frees the
    // descriptor even when close fails with EINTR, so it is never retried.
    int close() noexcept {
        const int old = release();
        if (old < 0 || ::close(old) == 0) return 0;
        return errno;
    }

  private:
    int fd_ = -1;
};

}  // namespace base
