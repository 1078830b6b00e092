// A batch output that runs out of memory on the clock thread after a few batches, for the
// tests of how a failure there reaches the foreground.
#pragma once

#include <atomic>
#include <new>

#include "host/realtime/realtime_clock.h"

namespace realtimetest {

class FailingOutput final : public host::BatchOutput {
  public:
    void render_until(pcsim::Clocks) override {
        if (++batches > 3) throw std::bad_alloc();
    }
    void flush() override {}
    bool paces() const override { return false; }
    std::atomic<int> batches{0};
};

}  // namespace realtimetest
