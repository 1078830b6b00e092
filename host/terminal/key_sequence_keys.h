// What the CSI and SS3 sequence families share: the modifier parameter and the final letters
// of the cursor and F1 to F4 keys, which both forms send. Inside the key decoder only.
#pragma once

#include <optional>

#include "host/terminal/bios_keys.h"

namespace host::terminal::sequence_keys {

// xterm's modifier parameter is 1 + a bit set of the modifiers; kitty adds lock keys to it.
namespace modifier_bits {
constexpr int shift = 1;
constexpr int alt = 2;
constexpr int ctrl = 4;
constexpr int meta = 32;
constexpr int caps_lock = 64;
}  // namespace modifier_bits

struct DecodedModifiers {
    Modifiers modifiers;
    bool caps_lock = false;
};

inline DecodedModifiers decode_modifiers(int parameter) {
    if (parameter < 1) return {};
    const int bits = parameter - 1;
    DecodedModifiers decoded;
    decoded.modifiers.shift = (bits & modifier_bits::shift) != 0;
    decoded.modifiers.alt = (bits & (modifier_bits::alt | modifier_bits::meta)) != 0;
    decoded.modifiers.ctrl = (bits & modifier_bits::ctrl) != 0;
    decoded.caps_lock = (bits & modifier_bits::caps_lock) != 0;
    return decoded;
}

// The final letters shared by the CSI and SS3 forms of cursor and F1 to F4 keys.
inline std::optional<NamedKey> letter_key(std::uint8_t final_byte) {
    switch (final_byte) {
        case 'A':
            return NamedKey::up;
        case 'B':
            return NamedKey::down;
        case 'C':
            return NamedKey::right;
        case 'D':
            return NamedKey::left;
        case 'H':
            return NamedKey::home;
        case 'F':
            return NamedKey::end;
        case 'P':
            return NamedKey::f1;
        case 'Q':
            return NamedKey::f2;
        case 'R':
            return NamedKey::f3;
        case 'S':
            return NamedKey::f4;
        default:
            return std::nullopt;
    }
}

// rxvt's lower-case arrows: "CSI a" to "CSI d" with Shift, "SS3 a" to "SS3 d" with Ctrl.
inline std::optional<NamedKey> rxvt_arrow(std::uint8_t final_byte) {
    switch (final_byte) {
        case 'a':
            return NamedKey::up;
        case 'b':
            return NamedKey::down;
        case 'c':
            return NamedKey::right;
        case 'd':
            return NamedKey::left;
        default:
            return std::nullopt;
    }
}

}  // namespace host::terminal::sequence_keys
