// The keys of a terminal's byte stream, between the key decoder and the machine: bytes are
// decoded as they come, a lone Esc is timed out, and the key words wait here for room in the
// machine's keyboard buffer, so that keys typed ahead of a full buffer are not lost; Ctrl-C is
// a break. Both the Linux terminal's key input and the page's feed it; what a stop request
// (Ctrl-Z) does is theirs to say.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "pcsim/keyboard.h"

namespace pcsim {
class Machine;
}

namespace host::terminal {

class DecodedKeys {
  public:
    using Clock = std::chrono::steady_clock;
    // Keys decoded but not yet taken by the machine; more are dropped, as a PC drops keys
    // typed into a full buffer.
    static constexpr std::size_t max_waiting_keys = 256;

    // While dropping, the keys that arrive are thrown away (breaks and stops still act).
    void drop_keys(bool dropping) { dropping_ = dropping; }

    // `wait`, cut to the moment a pending lone Esc times out.
    Clock::duration wait_limit(Clock::duration wait) const;
    // Decodes bytes that arrived now; the number of stop requests among them.
    int feed(std::span<const std::uint8_t> bytes);
    // Ends a pending Esc whose time ran out.
    void time_out_if_due();
    // Moves decoded keys into the machine's keyboard buffer and raises decoded breaks; true
    // when anything was delivered.
    bool deliver(pcsim::Machine& machine);
    // A console's wait: delivers, and collects (`collect` waits at most the time it is given,
    // decoding what came) until something was delivered or `max_wait_ms` passed (negative:
    // with no bound).
    // `between_waits` (if given) runs before each wait and returns how long that wait may last
    // at most (a console redraws the screen there), or nothing to end the pump at once.
    void pump(pcsim::Machine& machine, int max_wait_ms,
              const std::function<std::optional<Clock::duration>()>& between_waits,
              const std::function<void(Clock::duration)>& collect);

  private:
    int take();

    bool dropping_ = false;
    KeyDecoder decoder_;
    Clock::time_point last_byte_{};
    std::deque<pcsim::KeyWord> keys_;
    int breaks_ = 0;
    std::vector<KeyEvent> events_;
};

}  // namespace host::terminal
