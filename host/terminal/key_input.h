// Keys from standard input for both consoles: waits for bytes with poll(2), decodes them, times
// out a lone Esc, and hands the key words to the machine's keyboard buffer as it has room, so
// that keys typed ahead of a full buffer wait here instead of being lost; Ctrl-C is a break,
// Ctrl-Z stops the job as the terminal's suspend key does. A wait also ends when a wake
// descriptor (an eventfd) becomes readable, and when the clock's descriptor does.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "host/terminal/decoded_keys.h"

namespace pcsim {
class Machine;
}

namespace host::terminal {

class KeyInput {
  public:
    using Clock = std::chrono::steady_clock;

    // `enabled`: `fd` is a terminal in raw mode. Otherwise there are no keys and the waits
    // only wait. `wake_fd` (an eventfd; -1: none) ends a wait when it becomes readable, and is
    // read then.
    explicit KeyInput(bool enabled, int wake_fd = -1, int fd = STDIN_FILENO)
        : enabled_(enabled), fd_(fd), wake_fd_(wake_fd) {}

    bool enabled() const { return enabled_; }
    // The descriptor the keys are read from, or -1 when there are none (no terminal, or it
    // hung up).
    int descriptor() const { return enabled_ ? fd_ : -1; }
    // True once the terminal hung up (input ended or failed); there are no keys after it.
    bool hung_up() const { return hung_up_; }
    // While dropping, the keys that arrive are thrown away (breaks and stops still act).
    void drop_keys(bool dropping) { keys_.drop_keys(dropping); }

    // Waits at most `wait` (Clock::duration::max(): with no bound) for bytes and decodes what
    // came, including a lone Esc whose time ran out. May return earlier (a byte arrived, the
    // Esc timer); returns true when a wake, a signal, a hang-up or `also_ends` (a descriptor
    // that is watched but not read; -1: none) ended it, so that the caller must look again.
    bool collect(Clock::duration wait, int also_ends = -1);

    // Moves decoded keys into the machine's keyboard buffer and raises decoded breaks; true
    // when anything was delivered.
    bool deliver(pcsim::Machine& machine) { return keys_.deliver(machine); }

    // The console's wait: collects and delivers until something was delivered, `max_wait_ms`
    // passed (negative: with no bound), a wake or a signal came, or the machine's clock has
    // something to say (its wake descriptor is readable). `between_waits` (if given) runs
    // before each wait and returns how long that wait may last at most (a console redraws the
    // screen there), or nothing to end the pump at once (the terminal is not the program's to
    // read now).
    void pump(pcsim::Machine& machine, int max_wait_ms,
              const std::function<std::optional<Clock::duration>()>& between_waits = {});

  private:
    // Reads and decodes what has arrived; false when nothing could be read.
    bool read_available();

    bool enabled_;
    bool hung_up_ = false;
    int fd_;
    int wake_fd_;
    DecodedKeys keys_;
};

}  // namespace host::terminal
