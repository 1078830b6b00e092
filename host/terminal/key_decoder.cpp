// The terminal key decoder's state machine and the legacy and Alt family: plain bytes,
// Esc-prefixed Alt keys, the Linux console's F1 to F5, and UTF-8 characters, which are
// dropped. The CSI and SS3 families are decoded in key_decoder_csi.cpp and key_decoder_ss3.cpp.
#include "host/terminal/key_decoder.h"

#include <optional>

namespace host::terminal {
namespace {

using pcsim::KeyWord;

constexpr std::uint8_t escape_byte_value = 0x1B;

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
