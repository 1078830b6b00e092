// A serial port's CTS line as a sampler follows it: TIOCMGET for the level, TIOCGICOUNT for the
// driver's count of its changes, and TIOCMIWAIT to sleep until it changes. The serial core's
// UARTs (8250/16550 and alike) and the usb-serial drivers built on the generic wait (ftdi_sio,
// pl2303, ch341 and others) have the wait; cp210x has only the counters, a pty neither. A wait
// is ended by a signal sent to the waiting thread, whose handler does nothing.
#pragma once

#include <atomic>
#include <string>

#include "host/digitizer/sampled_line.h"

namespace host {

class SerialModemLine final : public SampledLine {
  public:
    // The descriptor stays the caller's and outlives this.
    explicit SerialModemLine(int descriptor);

    Nanoseconds now() override;
    void sleep_until(Nanoseconds at_ns) override;
    bool read(bool& level) override;
    bool count_changes(std::uint64_t& count) override;
    Wait wait_for_change() override;
    void end_wait(pthread_t sampler) override;
    // Only the signal that ends a wait reaches the sampler's thread: the program's own signals
    // (a terminal's, an ending one) go to its other threads, as they expect.
    void on_sampler_thread() override;

    // The error of the first call that failed (0: none); from then on every read fails.
    int lost_errno() const { return lost_errno_.load(std::memory_order_relaxed); }

  private:
    bool fail(int error);

    int descriptor_;
    std::atomic<int> lost_errno_{0};
};

}  // namespace host
