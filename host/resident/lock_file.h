// The lock file that keeps a second copy of a resident program from starting: an exclusive
// lock on a file that holds the resident process's id, in $XDG_RUNTIME_DIR (or the temporary
// folder). The lock goes with the process, so a copy that died leaves no stale lock.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "host/settings/settings.h"

namespace host {

class LockFile {
  public:
    enum class Outcome { acquired, held_elsewhere, failed };

    // $XDG_RUNTIME_DIR/NAME.pid; without that variable, NAME-UID.pid in the temporary folder
    // ($TMPDIR, else /tmp), since that folder is shared by every user.
    static std::string default_path(std::string_view program_name, const Environment& environment);

    // Takes the lock without waiting. `lock` receives it when the outcome is `acquired`;
    // `error` says why when it is `failed`.
    static Outcome acquire(const std::string& path, std::unique_ptr<LockFile>& lock,
                           std::string& error);
    // Removes the file and lets the lock go.
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Writes the resident process's id (a line of decimal digits) for `kill`.
    bool write_pid(pid_t pid, std::string& error);
    // Lets go of this process's hold without removing the file: a forked process that keeps
    // its own copy of the descriptor holds the lock on.
    void leave_to_child();
    const std::string& path() const { return path_; }

  private:
    LockFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::string path_;
    int fd_;
};

}  // namespace host
