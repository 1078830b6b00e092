// The lock file that keeps a second copy of a resident program from starting: an exclusive
// lock on a file that holds the resident process's id, in $XDG_RUNTIME_DIR (or the temporary
// folder). The lock goes with the process, so a copy that died leaves no stale lock. The same
// file tells whether a copy is resident and which process to stop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "base/unique_fd.h"
#include "host/settings/settings.h"

namespace host {

class LockFile {
  public:
    // $XDG_RUNTIME_DIR/NAME.pid; without that variable, NAME-UID.pid in the temporary folder
    // ($TMPDIR, else /tmp), since that folder is shared by every user.
    static std::string default_path(std::string_view program_name, const Environment& environment);

    // Takes the lock without waiting: the lock, or null when another copy holds it; the reason
    // when the file cannot be used. Only a regular file of this user with no other hard link is
    // taken, never a symbolic link, so that nothing else is ever written through it.
    static base::Expected<std::unique_ptr<LockFile>> acquire(const std::string& path);

    // The process that holds the lock at `path`, or nothing when no copy is resident (no file,
    // or a file nobody holds); the reason when the file cannot be used.
    static base::Expected<std::optional<pid_t>> holder(const std::string& path);

    enum class StopOutcome { stopped, none_resident };
    // Sends SIGTERM to the holder and waits until it has let the lock go. When it still holds
    // it after `patience`, `still_running` is called once with its id and the wait goes on: a
    // copy whose sound or X server does not answer (stopped, or hung) ends only once it does,
    // and a stop that gave up would leave it to end unseen. The reason when the file cannot be
    // used or the holder cannot be signalled.
    static base::Expected<StopOutcome> stop_holder(const std::string& path,
                                                   std::chrono::milliseconds patience,
                                                   const std::function<void(pid_t)>& still_running);
    // Removes the file and lets the lock go.
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Writes the resident process's id (a line of decimal digits) for `kill`.
    base::Expected<void> write_pid(pid_t pid);
    // Lets go of this process's hold without removing the file: a forked process that keeps
    // its own copy of the descriptor holds the lock on.
    void leave_to_child();
    const std::string& path() const { return path_; }

  private:
    LockFile(std::string path, base::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::string path_;
    base::UniqueFd fd_;
};

// The commands "PROGRAM --status" and "PROGRAM --stop" for the resident copy whose lock file is
// at its default place: each prints one line, or none for a stop that ended the copy at once,
// and returns the exit status (0 when a copy is resident, or was stopped; 1 when none is
// resident or it could not be stopped). A stop that takes longer than a few seconds says so,
// and why, and waits on until the copy has ended.
int resident_status_command(std::string_view program_name, const Environment& environment);
int resident_stop_command(std::string_view program_name, const Environment& environment);

}  // namespace host
