// The resident process's start and end in the system log.
#include "host/resident/resident_log.h"

#include <syslog.h>
#include <unistd.h>

#include <cstring>

namespace host {

ResidentLog::ResidentLog(std::string_view program_name) : ident_(program_name) {}

ResidentLog::~ResidentLog() {
    if (detached_) ::closelog();
}

void ResidentLog::detached(pid_t pid, const std::string& lock_path) {
    ::openlog(ident_.c_str(), LOG_PID, LOG_USER);
    detached_ = true;
    ::syslog(LOG_INFO, "resident as process %d (lock file %s)", static_cast<int>(pid),
             lock_path.c_str());
}

void ResidentLog::ended(const std::string& reason) {
    if (!detached_) return;
    ::syslog(LOG_NOTICE, "ended: %s", reason.c_str());
}

std::string ending_reason(const siginfo_t& info) {
    const char* name = ::sigabbrev_np(info.si_signo);
    const std::string signal = std::string("SIG") + (name != nullptr ? name : "?");
    if (info.si_code == SI_USER || info.si_code == SI_QUEUE) {
        if (info.si_pid == ::getpid() && info.si_signo == SIGHUP)
            return "the X display went away (its connection was closed)";
        return signal + " from process " + std::to_string(info.si_pid);
    }
    // From the kernel: a terminal's hang-up, or Ctrl-C on one.
    return signal;
}

}  // namespace host
