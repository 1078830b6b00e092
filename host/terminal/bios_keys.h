// The key words a PC's BIOS gives (scan code high, character code low) for the keys a terminal
// can report: characters with their US-layout scan codes, and the function and cursor keys,
// each with Shift, Ctrl or Alt held as the PC keyboard combines them.
#pragma once

#include <cstdint>
#include <optional>

#include "pcsim/keyboard.h"

namespace host::terminal {

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    friend constexpr bool operator==(Modifiers, Modifiers) = default;
};

// Keys that give no character of their own (character code 00h on the PC).
enum class NamedKey : std::uint8_t {
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    home,
    up,
    page_up,
    left,
    right,
    end,
    down,
    page_down,
    insert,
    del,
};

// The key word of a function or cursor key; Alt wins over Ctrl, Ctrl over Shift, as in the BIOS.
pcsim::KeyWord named_key_word(NamedKey key, Modifiers modifiers);

// The key word of the key that types `character` (00h to 7Fh, control characters included:
// 0Dh is Enter, 09h Tab, 08h and 7Fh Backspace, 1Bh Esc). A shifted character is passed as
// such ('A', '!'); `modifiers.shift` only tells Shift-Tab from Tab. Nothing for a combination
// the PC keyboard gives no key word for (Ctrl-1, Alt with a control character).
std::optional<pcsim::KeyWord> character_key_word(std::uint8_t character, Modifiers modifiers);

// The character that Shift makes of `character` on a US keyboard ('a' -> 'A', '1' -> '!');
// other characters come back unchanged.
std::uint8_t shifted_character(std::uint8_t character);

// Ctrl-C, which the console reports as a break instead of a key.
constexpr pcsim::KeyWord ctrl_c_key{0x2E, 0x03};
// Ctrl-Z, which the console takes as the terminal's suspend key.
constexpr pcsim::KeyWord ctrl_z_key{0x2C, 0x1A};

}  // namespace host::terminal
