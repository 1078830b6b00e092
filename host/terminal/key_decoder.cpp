// The terminal key decoder: plain bytes, Esc-prefixed Alt, SS3 and CSI sequences (xterm's
// modifier parameters, the "n ~" keys, rxvt's "^" and "$" forms, kitty's "u" form and xterm's
// modifyOtherKeys), the Linux console's F1 to F5, and UTF-8 characters, which are dropped.
#include "host/terminal/key_decoder.h"

#include <optional>

namespace host::terminal {
namespace {

using pcsim::KeyWord;

constexpr std::uint8_t escape_byte_value = 0x1B;
constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t tab = 0x09;

// Lead bytes of two-, three- and four-byte UTF-8 characters.
constexpr std::uint8_t utf8_two_first = 0xC2;
constexpr std::uint8_t utf8_three_first = 0xE0;
constexpr std::uint8_t utf8_four_first = 0xF0;
constexpr std::uint8_t utf8_four_last = 0xF4;
constexpr bool is_utf8_continuation(std::uint8_t byte) {
    return (byte & 0xC0u) == 0x80u;
}

// Parameter, intermediate and final bytes of an escape sequence.
constexpr bool is_parameter_or_intermediate(std::uint8_t byte) {
    return byte >= 0x20 && byte <= 0x3F;
}
constexpr bool is_final(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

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

DecodedModifiers decode_modifiers(int parameter) {
    if (parameter < 1) return {};
    const int bits = parameter - 1;
    DecodedModifiers decoded;
    decoded.modifiers.shift = (bits & modifier_bits::shift) != 0;
    decoded.modifiers.alt = (bits & (modifier_bits::alt | modifier_bits::meta)) != 0;
    decoded.modifiers.ctrl = (bits & modifier_bits::ctrl) != 0;
    decoded.caps_lock = (bits & modifier_bits::caps_lock) != 0;
    return decoded;
}

// Kitty's event sub-parameter: 1 press, 2 repeat, 3 release. A release is no key.
constexpr int kitty_release_event = 3;

// The key numbers of the "CSI n ~" form (vt220, xterm, rxvt, the Linux console).
std::optional<NamedKey> tilde_key(int number) {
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

// The final letters shared by the CSI and SS3 forms of cursor and F1 to F4 keys.
std::optional<NamedKey> letter_key(std::uint8_t final_byte) {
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
std::optional<NamedKey> rxvt_arrow(std::uint8_t final_byte) {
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

// The numeric keypad in application mode ("SS3 p" is keypad 0): the keys it types.
std::optional<std::uint8_t> keypad_character(std::uint8_t final_byte) {
    if (final_byte >= 'p' && final_byte <= 'y') {
        return static_cast<std::uint8_t>('0' + (final_byte - 'p'));
    }
    switch (final_byte) {
        case 'M':
            return carriage_return;
        case 'I':
            return tab;
        case ' ':
            return ' ';
        case 'X':
            return '=';
        case 'j':
            return '*';
        case 'k':
            return '+';
        case 'l':
            return ',';
        case 'm':
            return '-';
        case 'n':
            return '.';
        case 'o':
            return '/';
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
constexpr std::array<std::uint8_t, 8> keypad_symbols = {'.', '/', '*', '-', '+', '\r', '=', ','};
constexpr std::array<NamedKey, 10> keypad_keys = {
    NamedKey::left,      NamedKey::right, NamedKey::up,  NamedKey::down,   NamedKey::page_up,
    NamedKey::page_down, NamedKey::home,  NamedKey::end, NamedKey::insert, NamedKey::del,
};
constexpr int keypad_left = keypad_decimal + static_cast<int>(keypad_symbols.size());
}  // namespace kitty

// xterm's modifyOtherKeys form: "CSI 27 ; modifiers ; code ~".
constexpr int modify_other_keys_number = 27;

constexpr bool is_letter(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr std::uint8_t toggle_case(std::uint8_t c) {
    return static_cast<std::uint8_t>(c ^ 0x20u);
}

}  // namespace

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, std::vector<KeyEvent>& out) {
    for (const std::uint8_t byte : bytes) feed(byte, out);
}

void KeyDecoder::feed(std::uint8_t byte, std::vector<KeyEvent>& out) {
    switch (state_) {
        case State::ground:
            ground_byte(byte, out);
            break;
        case State::escape:
            escape_byte(byte, out);
            break;
        case State::csi:
        case State::ss3:
            sequence_byte(byte, out);
            break;
        case State::linux_function:
            linux_function_byte(byte, out);
            break;
        case State::utf8:
            utf8_byte(byte, out);
            break;
    }
}

void KeyDecoder::time_out(std::vector<KeyEvent>& out) {
    switch (state_) {
        case State::escape:
            emit_escape_prefix(out);
            emit(character_key_word(escape_byte_value, {}), out);
            break;
        case State::csi:
        case State::ss3:
            // "Esc [" or "Esc O" with nothing after it was Alt with that key.
            if (parameter_count_ == 0 && !parameters_overflowed_) {
                emit_escape_prefix(out);
                emit(character_key_word(state_ == State::csi ? '[' : 'O', {.alt = true}), out);
            }
            break;
        case State::linux_function:
        case State::utf8:
        case State::ground:
            break;
    }
    state_ = State::ground;
    alt_prefix_ = false;
}

void KeyDecoder::ground_byte(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if (byte == escape_byte_value) {
        state_ = State::escape;
        alt_prefix_ = false;
    } else if (byte < 0x80) {
        emit(character_key_word(byte, {}), out);
    } else if (byte >= utf8_two_first && byte <= utf8_four_last) {
        utf8_remaining_ = byte < utf8_three_first ? 1 : byte < utf8_four_first ? 2 : 3;
        state_ = State::utf8;
    }
}

void KeyDecoder::escape_byte(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if (byte == '[') {
        begin_sequence(State::csi);
    } else if (byte == 'O') {
        begin_sequence(State::ss3);
    } else if (byte == escape_byte_value) {
        // A third Esc: the first of them was a key by itself.
        if (alt_prefix_) emit(character_key_word(escape_byte_value, {}), out);
        alt_prefix_ = true;
    } else {
        emit_escape_prefix(out);
        state_ = State::ground;
        alt_prefix_ = false;
        if (byte == ctrl_c_key.character) {
            // Alt does not change Ctrl-C: it still breaks.
            emit(ctrl_c_key, out);
        } else if (byte < 0x80) {
            emit(character_key_word(byte, {.alt = true}), out);
        } else {
            ground_byte(byte, out);
        }
    }
}

void KeyDecoder::begin_sequence(State state) {
    state_ = state;
    parameter_count_ = 0;
    parameters_overflowed_ = false;
}

void KeyDecoder::sequence_byte(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if (state_ == State::csi && byte == '[' && parameter_count_ == 0) {
        state_ = State::linux_function;
    } else if (state_ == State::csi && byte == '$') {
        // rxvt ends its Shift forms with '$', which is otherwise an intermediate byte.
        dispatch_csi(byte, out);
        state_ = State::ground;
        alt_prefix_ = false;
    } else if (is_parameter_or_intermediate(byte)) {
        if (parameter_count_ < parameters_.size()) {
            parameters_[parameter_count_++] = byte;
        } else {
            parameters_overflowed_ = true;
        }
    } else if (is_final(byte)) {
        if (state_ == State::csi) {
            dispatch_csi(byte, out);
        } else {
            dispatch_ss3(byte, out);
        }
        state_ = State::ground;
        alt_prefix_ = false;
    } else {
        abandon_sequence(byte, out);
    }
}

void KeyDecoder::linux_function_byte(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if (byte >= 'A' && byte <= 'E') {
        const auto key = static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + (byte - 'A'));
        emit(named_key_word(key, {.alt = alt_prefix_}), out);
        state_ = State::ground;
        alt_prefix_ = false;
    } else {
        abandon_sequence(byte, out);
    }
}

void KeyDecoder::utf8_byte(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if (is_utf8_continuation(byte)) {
        if (--utf8_remaining_ == 0) state_ = State::ground;
    } else {
        state_ = State::ground;
        ground_byte(byte, out);
    }
}

// A byte that cannot continue the sequence: the sequence is dropped and the byte stands for
// itself, so that a Ctrl-C or a new Esc is never lost in a garbled sequence.
void KeyDecoder::abandon_sequence(std::uint8_t byte, std::vector<KeyEvent>& out) {
    state_ = State::ground;
    alt_prefix_ = false;
    ground_byte(byte, out);
}

bool KeyDecoder::parse_fields(Fields& fields) const {
    if (parameters_overflowed_) return false;
    for (auto& field : fields) field.fill(absent);
    constexpr int value_limit = 1'000'000;
    std::size_t field = 0;
    std::size_t subfield = 0;
    for (std::size_t i = 0; i < parameter_count_; ++i) {
        const std::uint8_t byte = parameters_[i];
        if (byte >= '0' && byte <= '9') {
            if (field >= max_fields || subfield >= max_subfields) continue;
            int& value = fields[field][subfield];
            if (value == absent) value = 0;
            if (value < value_limit) value = value * 10 + (byte - '0');
        } else if (byte == ';') {
            ++field;
            subfield = 0;
        } else if (byte == ':') {
            ++subfield;
        } else {
            // Private markers ('?', '<', '>', '=') and intermediates: reports, not keys.
            return false;
        }
    }
    return true;
}

void KeyDecoder::dispatch_csi(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
    Fields fields;
    if (!parse_fields(fields)) return;
    if (fields[1][1] == kitty_release_event) return;
    // The modifier is the second field ("CSI 1;5D"); a few terminals send it alone ("CSI 5D").
    const bool lone_modifier = fields[1][0] == absent && fields[0][0] > 1;
    DecodedModifiers decoded = decode_modifiers(fields[1][0]);
    decoded.modifiers.alt = decoded.modifiers.alt || alt_prefix_;
    Modifiers& modifiers = decoded.modifiers;

    if (const auto key = letter_key(final_byte)) {
        if (lone_modifier) {
            modifiers = decode_modifiers(fields[0][0]).modifiers;
            modifiers.alt = modifiers.alt || alt_prefix_;
        }
        emit(named_key_word(*key, modifiers), out);
        return;
    }
    if (const auto key = rxvt_arrow(final_byte)) {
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
    if (final_byte == '^' || final_byte == '@') modifiers.ctrl = true;
    if (final_byte == '$' || final_byte == '@') modifiers.shift = true;
    if (final_byte == '~' && fields[0][0] == modify_other_keys_number) {
        dispatch_code(fields[2][0], modifiers, decoded.caps_lock, out);
        return;
    }
    if (const auto key = tilde_key(fields[0][0])) emit(named_key_word(*key, modifiers), out);
}

void KeyDecoder::dispatch_ss3(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
    Fields fields;
    if (!parse_fields(fields)) return;
    // Modified SS3 forms carry the modifier as the only parameter or as the second one.
    const int modifier_field = fields[1][0] != absent ? fields[1][0] : fields[0][0];
    Modifiers modifiers = decode_modifiers(modifier_field).modifiers;
    modifiers.alt = modifiers.alt || alt_prefix_;

    if (const auto key = letter_key(final_byte)) {
        emit(named_key_word(*key, modifiers), out);
    } else if (const auto arrow = rxvt_arrow(final_byte)) {
        modifiers.ctrl = true;
        emit(named_key_word(*arrow, modifiers), out);
    } else if (const auto character = keypad_character(final_byte)) {
        emit(character_key_word(*character, modifiers), out);
    }
}

// A key given by its character code (kitty's "u" form, xterm's modifyOtherKeys) or by one of
// kitty's keypad codes.
void KeyDecoder::dispatch_code(int code, Modifiers modifiers, bool caps_lock,
                               std::vector<KeyEvent>& out) {
    if (code >= 0 && code < 0x80) {
        auto character = static_cast<std::uint8_t>(code);
        if (caps_lock && is_letter(character)) character = toggle_case(character);
        if (modifiers.shift) character = shifted_character(character);
        emit(character_key_word(character, modifiers), out);
    } else if (code >= kitty::keypad_0 && code <= kitty::keypad_9) {
        emit(character_key_word(static_cast<std::uint8_t>('0' + (code - kitty::keypad_0)),
                                modifiers),
             out);
    } else if (code >= kitty::keypad_decimal && code < kitty::keypad_left) {
        const auto index = static_cast<std::size_t>(code - kitty::keypad_decimal);
        emit(character_key_word(kitty::keypad_symbols[index], modifiers), out);
    } else if (code >= kitty::keypad_left && code <= kitty::keypad_delete) {
        const auto index = static_cast<std::size_t>(code - kitty::keypad_left);
        emit(named_key_word(kitty::keypad_keys[index], modifiers), out);
    }
}

// The Esc before the Esc of a sequence that turned out to be no Alt prefix is a key itself.
void KeyDecoder::emit_escape_prefix(std::vector<KeyEvent>& out) {
    if (alt_prefix_) emit(character_key_word(escape_byte_value, {}), out);
    alt_prefix_ = false;
}

void KeyDecoder::emit(std::optional<KeyWord> key, std::vector<KeyEvent>& out) {
    if (!key) return;
    // Ctrl-C is the break key of a terminal, as Ctrl-Break is of the PC; Ctrl-Z its stop key.
    if (*key == ctrl_c_key) {
        out.push_back(KeyEvent::break_request());
    } else if (*key == ctrl_z_key) {
        out.push_back(KeyEvent::suspend_request());
    } else {
        out.push_back(KeyEvent::of(*key));
    }
}

}  // namespace host::terminal
