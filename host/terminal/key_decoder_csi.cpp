// The CSI family of key sequences: xterm's modifier parameters, the "n ~" keys, rxvt's "^"
// and "$" forms, kitty's "u" form and xterm's modifyOtherKeys.
#include <array>

#include "host/terminal/key_decoder.h"
#include "host/terminal/key_sequence_keys.h"

namespace host::terminal {
namespace {

using namespace sequence_keys;
using pcsim::KeyWord;

constexpr std::uint8_t tab = 0x09;

// Kitty's event sub-parameter: 1 press, 2 repeat, 3 release. A release is no key.
constexpr int kitty_release_event = 3;

// The key numbers of the "CSI n ~" form (vt220, xterm, rxvt, the Linux console).
std::optional<NamedKey> tilde_key(int number) {
    // The numbers have gaps, 16 and 22 among them, so the key cannot be computed from the number.
    // A missing number arrives as `absent` and gives no key.
    switch (number) {
        case 1:
        case 7:
            return NamedKey::home;
        case 2:
            return NamedKey::insert;
        case 3:
            return NamedKey::del;
        case 4:
        case 8:
            return NamedKey::end;
        case 5:
            return NamedKey::page_up;
        case 6:
            return NamedKey::page_down;
        case 11:
            return NamedKey::f1;
        case 12:
            return NamedKey::f2;
        case 13:
            return NamedKey::f3;
        case 14:
            return NamedKey::f4;
        case 15:
            return NamedKey::f5;
        case 17:
            return NamedKey::f6;
        case 18:
            return NamedKey::f7;
        case 19:
            return NamedKey::f8;
        case 20:
            return NamedKey::f9;
        case 21:
            return NamedKey::f10;
        case 23:
            return NamedKey::f11;
        case 24:
            return NamedKey::f12;
        default:
            return std::nullopt;
    }
}

// Kitty's private-use key codes of the numeric keypad.
namespace kitty {
constexpr int keypad_0 = 57399;
constexpr int keypad_9 = 57408;
constexpr int keypad_decimal = 57409;
constexpr int keypad_delete = 57426;
// In the order of the codes from keypad_decimal on: 57409 is '.', 57413 is '+', 57416 is ','.
// Adding a symbol moves keypad_left.
constexpr std::array<std::uint8_t, 8> keypad_symbols = {'.', '/', '*', '-', '+', '\r', '=', ','};
// In the order of the codes from keypad_left to keypad_delete; both ends must match the array, as
// the index is not checked again.
constexpr std::array<NamedKey, 10> keypad_keys = {
    NamedKey::left,      NamedKey::right, NamedKey::up,  NamedKey::down,   NamedKey::page_up,
    NamedKey::page_down, NamedKey::home,  NamedKey::end, NamedKey::insert, NamedKey::del,
};
// 57409 + 8 = 57417, so keypad_delete has index 9, the last of the ten keys.
constexpr int keypad_left = keypad_decimal + static_cast<int>(keypad_symbols.size());
}  // namespace kitty

// xterm's modifyOtherKeys form: "CSI 27 ; modifiers ; code ~".
constexpr int modify_other_keys_number = 27;

constexpr bool is_letter(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr std::uint8_t toggle_case(std::uint8_t c) {
    // Upper and lower case differ in this one bit: 61h 'a' becomes 41h 'A'. It holds for letters
    // only, so callers test is_letter first.
    return static_cast<std::uint8_t>(c ^ 0x20u);
}

}  // namespace

void KeyDecoder::dispatch_csi(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
    // Left unset here: parse_fields marks every value absent before reading, and when it fails the
    // fields are not used.
    Fields fields;
    if (!parse_fields(fields)) return;
    // This comes before any key is chosen, so "CSI 97;1:3u", the release of 'a', does not type the
    // letter a second time.
    if (fields[1][1] == kitty_release_event) return;
    // The modifier is the second field ("CSI 1;5D"); a few terminals send it alone ("CSI 5D").
    const bool lone_modifier = fields[1][0] == absent && fields[0][0] > 1;
    DecodedModifiers decoded = decode_modifiers(fields[1][0]);
    decoded.modifiers.alt = decoded.modifiers.alt || alt_prefix_;
    // A reference, so that the changes below and the Caps Lock state stay together in `decoded`.
    Modifiers& modifiers = decoded.modifiers;

    if (const auto key = letter_key(final_byte)) {
        // Only the letter forms may read the first field as a modifier; in "CSI 5~" it is the key
        // number of Page Up.
        if (lone_modifier) {
            // This replaces the whole set of modifiers, so the Alt of an Esc prefix has to be
            // added again.
            modifiers = decode_modifiers(fields[0][0]).modifiers;
            modifiers.alt = modifiers.alt || alt_prefix_;
        }
        emit(named_key_word(*key, modifiers), out);
        return;
    }
    if (const auto key = rxvt_arrow(final_byte)) {
        // The final byte itself tells that Shift was held, so no parameter is needed for it.
        modifiers.shift = true;
        emit(named_key_word(*key, modifiers), out);
        return;
    }
    switch (final_byte) {
        case 'Z':
            modifiers.shift = true;
            emit(character_key_word(tab, modifiers), out);
            return;
        case 'u':
            // A missing code is passed on as `absent`, which is negative and matches no range in
            // dispatch_code.
            dispatch_code(fields[0][0], modifiers, decoded.caps_lock, out);
            return;
        case '~':
        case '^':
        case '$':
        case '@':
            break;
        default:
            return;
    }
    // '@' stands for both modifiers: "CSI 3@" is Ctrl-Shift-Delete, "CSI 3^" is Ctrl-Delete and
    // "CSI 3$" is Shift-Delete.
    if (final_byte == '^' || final_byte == '@') modifiers.ctrl = true;
    if (final_byte == '$' || final_byte == '@') modifiers.shift = true;
    // Here the first field only names the form and the key is in the third: "CSI 27;5;105~" is the
    // character 105, 'i', with modifier value 5.
    if (final_byte == '~' && fields[0][0] == modify_other_keys_number) {
        dispatch_code(fields[2][0], modifiers, decoded.caps_lock, out);
        return;
    }
    if (const auto key = tilde_key(fields[0][0])) emit(named_key_word(*key, modifiers), out);
}

// A key given by its character code (kitty's "u" form, xterm's modifyOtherKeys) or by one of
// kitty's keypad codes.
void KeyDecoder::dispatch_code(int code, Modifiers modifiers, bool caps_lock,
                               std::vector<KeyEvent>& out) {
    // Codes from 80h up that are not keypad codes give no key, just as the decoder drops UTF-8
    // characters.
    if (code >= 0 && code < 0x80) {
        auto character = static_cast<std::uint8_t>(code);
        // Caps Lock goes first, so that Shift works on the letter it left; digits and signs are
        // not touched by it.
        if (caps_lock && is_letter(character)) character = toggle_case(character);
        if (modifiers.shift) character = shifted_character(character);
        emit(character_key_word(character, modifiers), out);
    } else if (code >= kitty::keypad_0 && code <= kitty::keypad_9) {
        // The ten digits have consecutive codes: 57404 - 57399 = 5 gives '5'.
        emit(character_key_word(static_cast<std::uint8_t>('0' + (code - kitty::keypad_0)),
                                modifiers),
             out);
    } else if (code >= kitty::keypad_decimal && code < kitty::keypad_left) {
        const auto index = static_cast<std::size_t>(code - kitty::keypad_decimal);
        emit(character_key_word(kitty::keypad_symbols[index], modifiers), out);
    } else if (code >= kitty::keypad_left && code <= kitty::keypad_delete) {
        // 57421 - 57417 = 4 picks Page Up.
        const auto index = static_cast<std::size_t>(code - kitty::keypad_left);
        emit(named_key_word(kitty::keypad_keys[index], modifiers), out);
    }
}

}  // namespace host::terminal
