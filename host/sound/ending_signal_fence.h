// While a file is being written, an ending signal (SIGTERM, SIGHUP, SIGINT) that ends the
// process first waits for the write in progress to finish: a file's header and its data are
// brought up to date together, and the process never ends between the two.
//
// A write passes through a Passage, which blocks those signals on its own thread (so their
// handler never waits for itself) and counts the writes in progress. The fence's step in the
// signal hub, on any other thread, marks the process as ending, so that no further write
// starts, and waits (bounded) for the writes in progress; the hub then lets the signal take its
// former, default course.
#pragma once

#include <signal.h>

namespace host {

class EndingSignalFence {
  public:
    // Registers the fence's step for the ending signals with the signal hub (an ignored
    // signal, as under nohup, stays ignored), while at least one fence lives.
    EndingSignalFence();
    ~EndingSignalFence();
    EndingSignalFence(const EndingSignalFence&) = delete;
    EndingSignalFence& operator=(const EndingSignalFence&) = delete;

    class Passage {
      public:
        Passage();
        ~Passage();
        Passage(const Passage&) = delete;
        Passage& operator=(const Passage&) = delete;

        // True when an ending signal has come: the process is about to end with its files as
        // they stand, and the write must not start.
        bool process_ending() const { return ending_; }

      private:
        bool ending_;
        sigset_t saved_mask_{};
    };
};

}  // namespace host
