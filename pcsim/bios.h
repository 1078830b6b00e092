// The BIOS of the PC model: the original timer interrupt handler (INT 08h), the empty user
// timer hook (INT 1Ch), and the keyboard services of INT 16h over the type-ahead buffer.
#pragma once

#include <cstdint>
#include <optional>

#include "pcsim/keyboard.h"
#include "pcsim/types.h"

namespace pcsim {

class Machine;

class Bios {
  public:
    static constexpr std::uint8_t timer_vector = 0x08;
    static constexpr std::uint8_t user_tick_vector = 0x1C;

    explicit Bios(Machine& machine);

    // The handlers the vectors held at boot.
    FarPtr timer_handler() const { return timer_handler_; }
    FarPtr user_tick_handler() const { return user_tick_handler_; }

    std::uint32_t tick_count() const;

    // INT 16h service 1: is a key waiting? The key stays in the buffer.
    std::optional<KeyWord> key_waiting();
    // INT 16h service 0: waits for a key and removes it.
    KeyWord read_key();

  private:
    void timer_tick();

    Machine& machine_;
    FarPtr timer_handler_;
    FarPtr user_tick_handler_;
};

}  // namespace pcsim
