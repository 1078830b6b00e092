// What the resident process says once it has let its command go: it has no terminal any more
// (its standard streams are /dev/null), so its start, its end and the reason for the end go to
// the system log (syslog(3), facility LOG_USER, which the journal keeps), where a user who
// wonders why the player went can read them (journalctl -t hotclip).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace host {

class ResidentLog {
  public:
    explicit ResidentLog(std::string_view program_name);
    ~ResidentLog();
    ResidentLog(const ResidentLog&) = delete;
    ResidentLog& operator=(const ResidentLog&) = delete;

    // The process has let its command go: from now on its end is logged.
    void detached(pid_t pid, const std::string& lock_path);
    // The process ends for `reason`; logged only once it is detached.
    void ended(const std::string& reason);
    bool is_detached() const { return detached_; }

  private:
    std::string ident_;  // syslog keeps the pointer
    bool detached_ = false;
};

// Why a signal taken by sigwaitinfo ends the resident process: which signal and who sent it. A
// SIGHUP that the process sent itself is the X display going away (the X key source raises it
// when its connection breaks).
std::string ending_reason(const siginfo_t& info);

}  // namespace host
