// What a line sampler needs of the line it follows: the level now, the driver's count of its
// changes, a wait for its next change where the driver has one, and a clock to time both by.
// A serial port's CTS line is one; a test's line, driven by the test's own clock, is another.
#pragma once

#include <pthread.h>
#include <cstdint>

namespace host {

class SampledLine {
  public:
    using Nanoseconds = std::uint64_t;
    enum class Wait {
        changed,      // the line changed (or may have: a signal ended the wait)
        unsupported,  // the driver has no such wait: the line must be read at a pace instead
        failed,       // the line cannot be read any more
    };

    virtual ~SampledLine() = default;

    // The monotonic clock, in nanoseconds.
    virtual Nanoseconds now() = 0;
    // Sleeps until `at_ns` of that clock.
    virtual void sleep_until(Nanoseconds at_ns) = 0;
    // The level now into `level`; false once the line cannot be read. Any thread.
    virtual bool read(bool& level) = 0;
    // The driver's count of the line's changes so far into `count`; false when it keeps none.
    // Any thread.
    virtual bool count_changes(std::uint64_t& count) = 0;
    // Blocks until the line changes, or end_wait() ends the wait. Only the sampler's thread.
    virtual Wait wait_for_change() = 0;
    // From another thread: ends a wait_for_change() under way on `sampler`. A wait that has
    // not begun yet may miss it: the caller asks again until the sampler has answered.
    virtual void end_wait(pthread_t sampler) = 0;
    // Called on the sampler's thread as it starts, before any other call there.
    virtual void on_sampler_thread() {}
};

}  // namespace host
