// Keys from the page's terminal: the bytes xterm.js sends for each key press (the same as any
// xterm's) come through the shared key ring, are decoded by the kit's key decoder into BIOS key
// words and handed to the machine's keyboard buffer as it has room; Ctrl-C is a break. The waits
// are futex waits on the ring, which the page ends with every key.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "host/web/web_rings.h"
#include "pcsim/keyboard.h"

namespace pcsim {
class Machine;
}

namespace host::web {

class WebKeyInput {
  public:
    using Clock = std::chrono::steady_clock;
    // Keys decoded but not yet taken by the machine; more are dropped.
    static constexpr std::size_t max_waiting_keys = 256;

    explicit WebKeyInput(KeyRing& ring) : ring_(ring) {}

    // Waits at most `wait` for bytes and decodes what came, including a lone Esc whose time
    // ran out.
    void collect(Clock::duration wait);
    // Moves decoded keys into the machine's keyboard buffer and raises decoded breaks; true
    // when anything was delivered.
    bool deliver(pcsim::Machine& machine);
    // Collects and delivers until something was delivered or `max_wait_ms` passed;
    // `between_waits` runs before each wait and returns how long it may last at most.
    void pump(pcsim::Machine& machine, int max_wait_ms,
              const std::function<Clock::duration()>& between_waits);

  private:
    bool read_available();
    void take(const std::vector<terminal::KeyEvent>& events);

    KeyRing& ring_;
    terminal::KeyDecoder decoder_;
    Clock::time_point last_byte_{};
    std::deque<pcsim::KeyWord> keys_;
    int breaks_ = 0;
    std::vector<terminal::KeyEvent> events_;
};

}  // namespace host::web
