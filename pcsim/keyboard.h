// The BIOS keyboard: the type-ahead buffer of key words (scan code high, character low) that
// INT 16h serves, and the shift-state byte at 0040:0017h. Keys are pushed by the host console on
// the foreground thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pcsim/types.h"

namespace pcsim {

class Memory;
class ShiftKeySource;

struct KeyWord {
    std::uint8_t scan = 0;
    std::uint8_t character = 0;
    constexpr std::uint16_t word() const {
        return static_cast<std::uint16_t>(scan << 8 | character);
    }
    friend constexpr bool operator==(KeyWord, KeyWord) = default;
};

// Shift-state bits of 0040:0017h.
enum class ShiftBit : std::uint8_t {
    right_shift = 0x01,
    left_shift = 0x02,
    ctrl = 0x04,
    alt = 0x08,
};

class Keyboard {
  public:
    // The BIOS buffer has 16 slots of which 15 can hold keys; a key typed into a full
    // buffer is dropped (the BIOS beeps).
    static constexpr int capacity = 15;

    explicit Keyboard(Memory& memory) : memory_(memory) {}

    // Returns false when the buffer was full and the key was dropped.
    bool push_key(KeyWord key);
    // INT 16h service 1: the next key without removing it.
    std::optional<KeyWord> peek() const;
    // INT 16h service 0 without the wait: the next key, removed.
    std::optional<KeyWord> pop();
    int pending() const { return count_; }

    std::uint8_t shift_state() const;
    void set_shift_state(std::uint8_t bits);

    // Wires the host's left Shift key to bit 1 of the shift state (null: nothing wired). Set
    // before the clock runs.
    void connect_left_shift(ShiftKeySource* source) { left_shift_ = source; }
    ShiftKeySource* left_shift_source() const { return left_shift_; }
    // Copies the key's state at model time `when` into bit 1, as the keyboard interrupt keeps it
    // on the PC; the other bits stay. Does nothing while no source is wired.
    void refresh_left_shift(Clocks when);

  private:
    Memory& memory_;
    ShiftKeySource* left_shift_ = nullptr;
    std::array<KeyWord, capacity> keys_{};
    int head_ = 0;
    int count_ = 0;
};

}  // namespace pcsim
