// A driver's position as its tick handler and the foreground share it: the far address of the
// byte in play, held in one atomic word so that the foreground's closing wait may poll it while
// the tick handler moves it on.
#pragma once

#include <atomic>
#include <cstdint>

#include "pcsim/cpu.h"
#include "pcsim/types.h"

namespace drivers {

class SharedPosition {
  public:
    pcsim::FarPtr load() const {
        return pcsim::FarPtr::unpack(packed_.load(std::memory_order_acquire));
    }
    void store(pcsim::FarPtr at) { packed_.store(at.packed(), std::memory_order_release); }

    // Reads the position with interrupts disabled, then enables them (not the caller's
    // previous state), as the service and status procedures do.
    pcsim::FarPtr sample(pcsim::Cpu& cpu) const {
        cpu.cli();
        const pcsim::FarPtr at = load();
        cpu.sti();
        return at;
    }

  private:
    std::atomic<std::uint32_t> packed_{0};
};

}  // namespace drivers
