// The SS3 family of key sequences: cursor and F1 to F4 keys, rxvt's Ctrl arrows and the
// numeric keypad in application mode.
#include "host/terminal/key_decoder.h"
#include "host/terminal/key_sequence_keys.h"

namespace host::terminal {
namespace {

using namespace sequence_keys;

constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t tab = 0x09;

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

}  // namespace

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

}  // namespace host::terminal
