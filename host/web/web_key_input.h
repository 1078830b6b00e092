// Keys from the page's terminal: the bytes xterm.js sends for each key press (the same as any
// xterm's) come through the shared key ring and are decoded and handed to the machine as the
// Linux terminal's are; Ctrl-C is a break, and Ctrl-Z no key at all (a page has no job to stop).
// The waits are futex waits on the ring, which the page ends with every key.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/terminal/decoded_keys.h"
#include "host/web/web_rings.h"

namespace pcsim {
class Machine;
}

namespace host::web {

class WebKeyInput {
  public:
    using Clock = std::chrono::steady_clock;
    explicit WebKeyInput(KeyRing& ring) : ring_(ring) {}

    // Waits at most `wait` for bytes and decodes what came, including a lone Esc whose time
    // ran out.
    void collect(Clock::duration wait);
    // Moves decoded keys into the machine's keyboard buffer and raises decoded breaks; true
    // when anything was delivered.
    bool deliver(pcsim::Machine& machine) { return keys_.deliver(machine); }
    // Collects and delivers until something was delivered or `max_wait_ms` passed;
    // `between_waits` runs before each wait and returns how long it may last at most.
    void pump(pcsim::Machine& machine, int max_wait_ms,
              const std::function<Clock::duration()>& between_waits);
    // How many times bytes came from the page so far.
    std::uint64_t arrivals() const { return arrivals_; }

  private:
    void read_available();

    KeyRing& ring_;
    terminal::DecodedKeys keys_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t arrivals_ = 0;
};

}  // namespace host::web
