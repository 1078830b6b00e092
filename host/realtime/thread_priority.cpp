// Asking for better scheduling for the calling thread.
#include "host/realtime/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host::realtime {

namespace {

// A modest real-time priority: above every ordinary thread, below the system's own
// real-time work (which commonly runs at 50 and more).
constexpr int wanted_real_time_priority = 10;
// Lower than this gains nothing more against ordinary load.
constexpr int best_nice = -10;
// Timer slack in nanoseconds (the default is 50,000).
constexpr unsigned long fine_timer_slack_ns = 1'000;

rlim_t soft_limit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) return 0;
    return limit.rlim_cur;
}

int real_time_priority(int wanted) {
    const rlim_t allowed = soft_limit(RLIMIT_RTPRIO);
    // 0 grants nothing by the limit; the privileged may still have it, at the wanted level.
    if (allowed == 0) return wanted;
    return static_cast<int>(std::min<rlim_t>(allowed, static_cast<rlim_t>(wanted)));
}

bool try_real_time(int wanted) {
    // A thread over its real-time CPU limit gets SIGXCPU, which ends the process.
    if (soft_limit(RLIMIT_RTTIME) != RLIM_INFINITY) return false;
    sched_param param{};
    param.sched_priority = real_time_priority(wanted);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

bool try_lower_nice() {
    const auto thread_id = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread_id);
    if (errno != 0) return false;
    // RLIMIT_NICE allows nice values down to 20 - limit; the privileged may go lower.
    const int allowed = 20 - static_cast<int>(std::min<rlim_t>(soft_limit(RLIMIT_NICE), 40));
    for (const int wanted : {best_nice, std::max(best_nice, allowed)}) {
        if (wanted >= current) continue;
        if (setpriority(PRIO_PROCESS, thread_id, wanted) == 0) return true;
    }
    return false;
}

Scheduling raise_thread_priority_to(int wanted) {
    prctl(PR_SET_TIMERSLACK, fine_timer_slack_ns, 0, 0, 0);
    const bool nicer = try_lower_nice();
    if (try_real_time(wanted)) return Scheduling::real_time;
    return nicer ? Scheduling::lower_nice : Scheduling::unchanged;
}

}  // namespace

Scheduling raise_thread_priority() {
    return raise_thread_priority_to(wanted_real_time_priority);
}

Scheduling raise_thread_priority_above_clock() {
    return raise_thread_priority_to(wanted_real_time_priority + 1);
}

}  // namespace host::realtime
