// The clock thread (and a serial line's sampler) asks for the best scheduling the system grants it:
// the lowest nice value allowed (RLIMIT_NICE, or the privilege to lower it), real-time priority
// (SCHED_FIFO) where it is granted (RLIMIT_RTPRIO, or the privilege) and no RLIMIT_RTTIME could end
// the process for a thread that runs without a pause, and a fine timer slack so that its sleeps end
// on time. Whatever is refused is left as it was, without a word: the sound then rests on the
// playout queue's lead alone.
#pragma once

namespace host::realtime {

// What the calling thread obtained.
enum class Scheduling { unchanged, lower_nice, real_time };

// Applies to the calling thread only.
Scheduling raise_thread_priority();

// The same, one real-time level above the clock thread (where the limit allows), for a thread
// that only wakes briefly to time an event: it then runs at once even on the processor where the
// clock thread is busy with a batch.
Scheduling raise_thread_priority_above_clock();

}  // namespace host::realtime
