// Limits the size of the files this process writes, as a disk with little room left does: a
// write that crosses the limit writes what fits and fails with "File too large" for the rest,
// and the SIGXFSZ the kernel sends for it is ignored instead of ending the test.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testsupport {

class FileSizeLimit {
  public:
    // Imposes nothing until `impose`.
    FileSizeLimit() = default;
    // Imposes `bytes` for as long as it lives.
    explicit FileSizeLimit(rlim_t bytes) { impose(bytes); }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    void impose(rlim_t bytes) {
        lift();
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        imposed_ = true;
    }
    void lift() {
        if (!imposed_) return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
        imposed_ = false;
    }

  private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
    bool imposed_ = false;
};

}  // namespace testsupport
