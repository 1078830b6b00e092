// BIOS key words of the US PC keyboard, as INT 16h returns them.
#include "host/terminal/bios_keys.h"

#include <array>
#include <string_view>

namespace host::terminal {
namespace {

using pcsim::KeyWord;

// Maps a character or named key, with its modifiers, to a BIOS key word. The key rows are expanded
// at compile time into tables indexed by character, which give the scan code and the shifted
// partner. character_key_word sorts its input into control characters, Alt, Ctrl and plain
// characters, and hands the first three to helpers; named_key_word reads a table of its own. All
// tables are constant, so calls share no changing state.
struct KeyRow {
    std::uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
};

// The typing keys row by row: consecutive keys have consecutive scan codes.
constexpr std::array<KeyRow, 4> key_rows = {{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};

// Space stands outside the rows because it types the same character with and without Shift.
constexpr std::uint8_t space_scan = 0x39;

// Both arrays are indexed by a 7-bit character, so callers must rule out 80h and above first. A
// scan of 0 means that no key in the rows types the character.
struct CharacterTables {
    std::array<std::uint8_t, 128> scan{};
    std::array<std::uint8_t, 128> shifted{};
};

constexpr CharacterTables build_character_tables() {
    CharacterTables tables;
    // Starting with each character as its own partner leaves those without a shifted form, such as
    // 'A' or '!', unchanged.
    for (std::size_t c = 0; c < tables.shifted.size(); ++c) {
        tables.shifted[c] = static_cast<std::uint8_t>(c);
    }
    for (const KeyRow& row : key_rows) {
        for (std::size_t i = 0; i < row.plain.size(); ++i) {
            // In the row starting at 10h, 'e' has index 2, so 'e' and 'E' both get scan 12h. The
            // two strings of a row must be equally long and in the same key order.
            const auto scan = static_cast<std::uint8_t>(row.first_scan + i);
            const auto plain = static_cast<std::uint8_t>(row.plain[i]);
            const auto shifted = static_cast<std::uint8_t>(row.shifted[i]);
            tables.scan[plain] = scan;
            tables.scan[shifted] = scan;
            tables.shifted[plain] = shifted;
        }
    }
    tables.scan[' '] = space_scan;
    return tables;
}

constexpr CharacterTables character_tables = build_character_tables();

// Scan codes of a named key: alone (also with Shift for the cursor keys), Shift, Ctrl, Alt.
struct NamedScans {
    std::uint8_t plain, shift, ctrl, alt;
};

// named_key_word uses the NamedKey value as the index, so the rows must stay in the order of that
// enum.
constexpr std::array<NamedScans, 22> named_scans = {{
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Del
}};

namespace ascii {
constexpr std::uint8_t nul = 0x00;
constexpr std::uint8_t backspace = 0x08;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t delete_char = 0x7F;
// Keeps the low five bits, which turns either case of a letter into its control character: 'c'
// (63h) and 'C' (43h) both give 03h.
constexpr std::uint8_t control_mask = 0x1F;
}  // namespace ascii

// Scan codes the BIOS gives for the keys that type control characters.
namespace scan {
constexpr std::uint8_t escape = 0x01;
constexpr std::uint8_t digit_2 = 0x03;
constexpr std::uint8_t digit_6 = 0x07;
constexpr std::uint8_t minus = 0x0C;
constexpr std::uint8_t backspace = 0x0E;
constexpr std::uint8_t tab = 0x0F;
constexpr std::uint8_t left_bracket = 0x1A;
constexpr std::uint8_t right_bracket = 0x1B;
constexpr std::uint8_t enter = 0x1C;
constexpr std::uint8_t backslash = 0x2B;
// Tab needs separate codes with Ctrl and Alt, because its own scan with character 0 already means
// Shift-Tab.
constexpr std::uint8_t ctrl_tab = 0x94;
constexpr std::uint8_t alt_tab = 0xA5;
// Alt with a key of the number row gives 78h (Alt-1) to 83h (Alt-=), not the key's own scan.
constexpr std::uint8_t number_row_first = 0x02;
constexpr std::uint8_t number_row_last = 0x0D;
constexpr std::uint8_t alt_number_row_offset = 0x76;
}  // namespace scan

constexpr bool is_letter(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Character code 0 marks a key word that carries no character, leaving the scan code to tell the
// keys apart.
constexpr KeyWord extended(std::uint8_t scan_code) {
    return KeyWord{scan_code, 0};
}

// The first switch handles bytes that have a key of their own, so 0Dh is Enter and not Ctrl-M, and
// 09h is Tab and not Ctrl-I. What is left is read as Ctrl with another key.
std::optional<KeyWord> control_key_word(std::uint8_t c, Modifiers modifiers) {
    switch (c) {
        case ascii::carriage_return:
            if (modifiers.alt) return extended(scan::enter);
            return KeyWord{scan::enter, modifiers.ctrl ? ascii::line_feed : c};
        case ascii::tab:
            if (modifiers.alt) return extended(scan::alt_tab);
            if (modifiers.ctrl) return extended(scan::ctrl_tab);
            if (modifiers.shift) return extended(scan::tab);
            return KeyWord{scan::tab, c};
        case ascii::backspace:
        case ascii::delete_char:
            if (modifiers.alt) return extended(scan::backspace);
            // Both incoming codes mean the same key; the character returned depends only on Ctrl,
            // 08h without it and 7Fh with it.
            return KeyWord{scan::backspace, modifiers.ctrl ? ascii::delete_char : ascii::backspace};
        case ascii::escape:
            return modifiers.alt ? extended(scan::escape) : KeyWord{scan::escape, c};
        default:
            break;
    }
    // Ctrl with a letter or symbol key; the PC gives no key word for it together with Alt.
    if (modifiers.alt) return std::nullopt;
    switch (c) {
        // The default below would turn 00h into 60h, the backquote, and give that key's scan
        // instead of the one for 2.
        case ascii::nul:
            return KeyWord{scan::digit_2, c};
        case ascii::line_feed:
            // A line feed counts as Ctrl-J, scan 24h. Ctrl-Enter has the same character but
            // arrives as 0Dh with the Ctrl modifier.
            return KeyWord{character_tables.scan['j'], c};
        case 0x1C:
            return KeyWord{scan::backslash, c};
        case 0x1D:
            return KeyWord{scan::right_bracket, c};
        // 1Eh and 1Fh need their own cases too: with 60h set they would become '~', which is on
        // another key, and 7Fh, which has no scan.
        case 0x1E:
            return KeyWord{scan::digit_6, c};
        case 0x1F:
            return KeyWord{scan::minus, c};
        default:
            // Only control codes of letters get here. Setting 60h restores the lower-case letter:
            // 03h becomes 'c', scan 2Eh.
            return KeyWord{character_tables.scan[c | 0x60u], c};
    }
}

std::optional<KeyWord> ctrl_printable_key_word(std::uint8_t c) {
    if (is_letter(c)) {
        return KeyWord{character_tables.scan[c],
                       static_cast<std::uint8_t>(c & ascii::control_mask)};
    }
    switch (c) {
        // Both characters of a key are listed, so Ctrl gives the same word whether or not Shift
        // changed the character. Of the digits only 2 and 6 have one; the others fall to the
        // default.
        case '@':
        case '2':
            return KeyWord{scan::digit_2, ascii::nul};
        case '^':
        case '6':
            return KeyWord{scan::digit_6, 0x1E};
        case '-':
        case '_':
            return KeyWord{scan::minus, 0x1F};
        case '[':
        // The character equals that of Esc, but the scan is 1Ah instead of 01h, so a program can
        // tell the two apart.
        case '{':
            return KeyWord{scan::left_bracket, ascii::escape};
        case ']':
        case '}':
            return KeyWord{scan::right_bracket, 0x1D};
        case '\\':
        case '|':
            return KeyWord{scan::backslash, 0x1C};
        case ' ':
            return KeyWord{space_scan, ' '};
        default:
            return std::nullopt;
    }
}

// Expects 20h to 7Eh, where each character has a scan. Alt-1 goes from 02h to 78h, and '!' gives
// the same because it shares the key; Alt-A keeps 1Eh. Space alone keeps its character.
KeyWord alt_printable_key_word(std::uint8_t c) {
    const std::uint8_t key_scan = character_tables.scan[c];
    if (key_scan == space_scan) return KeyWord{space_scan, ' '};
    if (key_scan >= scan::number_row_first && key_scan <= scan::number_row_last) {
        return extended(static_cast<std::uint8_t>(key_scan + scan::alt_number_row_offset));
    }
    return extended(key_scan);
}

}  // namespace

KeyWord named_key_word(NamedKey key, Modifiers modifiers) {
    // The index is not checked, so `key` must be one of the enum's values.
    const NamedScans& scans = named_scans[static_cast<std::size_t>(key)];
    if (modifiers.alt) return extended(scans.alt);
    if (modifiers.ctrl) return extended(scans.ctrl);
    if (modifiers.shift) return extended(scans.shift);
    return extended(scans.plain);
}

std::optional<KeyWord> character_key_word(std::uint8_t character, Modifiers modifiers) {
    // Must come before any table lookup, since the tables end at 7Fh.
    if (character >= 0x80) return std::nullopt;
    if (character < 0x20 || character == ascii::delete_char) {
        return control_key_word(character, modifiers);
    }
    // Alt is tested before Ctrl, so a printable character with both held gives the Alt word. A
    // control character with Alt went to control_key_word, which gives a word only for Enter, Tab,
    // Backspace and Esc.
    if (modifiers.alt) return alt_printable_key_word(character);
    if (modifiers.ctrl) return ctrl_printable_key_word(character);
    return KeyWord{character_tables.scan[character], character};
}

std::uint8_t shifted_character(std::uint8_t character) {
    return character < 0x80 ? character_tables.shifted[character] : character;
}

}  // namespace host::terminal
