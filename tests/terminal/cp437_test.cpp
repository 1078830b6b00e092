// The code page 437 table: every character a single valid UTF-8 code point, all distinct but
// the two blanks, ASCII as itself, and the glyphs the programs draw where they belong.
#include "host/terminal/cp437.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace host::terminal {
namespace {

// The one code point `text` encodes in well-formed UTF-8 (shortest form, no surrogates).
std::optional<char32_t> single_code_point(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Plain `char` may be signed, and a byte such as 0xE2 would then be negative and fail the
    // comparisons below.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        // For "─", the bytes E2 94 80: the lead gives 2, then (2 << 6) | 0x14 = 0x94, then (0x94
        // << 6) | 0 = 0x2500.
        length = 3;
        value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07u;
    } else {
        // A continuation byte in first place, or a lead of 0xF8 and above, starts no character.
        return std::nullopt;
    }
    // Refuses a character cut short as well as a second one behind the first.
    if (text.size() != length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte & 0x3Fu);
    }
    // Smallest value that needs each length, indexed by the length. C0 80 decodes to 0, which is
    // below 0x80 for two bytes, so it is refused as overlong.
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < shortest[length] || value > 0x10FFFF) return std::nullopt;
    if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
    return value;
}

TEST(Cp437, EveryCharacterIsOnePrintableCodePoint) {
    std::set<char32_t> seen;
    // The counter is an `int` because a `std::uint8_t` would wrap to 0 and never reach 256.
    for (int c = 0; c < 256; ++c) {
        const std::string_view glyph = Cp437::utf8(static_cast<std::uint8_t>(c));
        const auto code_point = single_code_point(glyph);
        ASSERT_TRUE(code_point.has_value()) << "character " << c;
        // Nothing a terminal would act on instead of showing it.
        EXPECT_GE(*code_point, 0x20u) << "character " << c;
        // Rules out DEL and the C1 controls 0x80 to 0x9F. 0xA0 must pass, as character 0xFF is the
        // no-break space.
        EXPECT_FALSE(*code_point >= 0x7F && *code_point < 0xA0) << "character " << c;
        // Character 0 is shown as the same space as character 0x20 and would count as a repeat.
        if (c != 0x00) {
            EXPECT_TRUE(seen.insert(*code_point).second) << "character " << c << " repeats";
        }
    }
}

TEST(Cp437, AsciiIsItselfAndNulIsABlank) {
    EXPECT_EQ(Cp437::utf8(0x00), " ");
    // Stops before 0x7F, which is a drawn glyph in this code page and not the ASCII DEL.
    for (int c = 0x20; c < 0x7F; ++c) {
        EXPECT_EQ(Cp437::utf8(static_cast<std::uint8_t>(c)), std::string(1, static_cast<char>(c)));
    }
}

TEST(Cp437, GlyphsOfTheEditorScreen) {
    struct Case {
        std::uint8_t character;
        std::string_view glyph;
    };
    const Case cases[] = {
        {0x04, "♦"}, {0x10, "►"},      {0x11, "◄"}, {0x18, "↑"}, {0x19, "↓"}, {0x1A, "→"},
        {0x1B, "←"}, {0x7F, "⌂"},      {0xB3, "│"}, {0xB4, "┤"}, {0xBA, "║"}, {0xBB, "╗"},
        {0xBC, "╝"}, {0xBF, "┐"},      {0xC0, "└"}, {0xC1, "┴"}, {0xC2, "┬"}, {0xC3, "├"},
        {0xC4, "─"}, {0xC5, "┼"},      {0xC8, "╚"}, {0xC9, "╔"}, {0xCD, "═"}, {0xD9, "┘"},
        {0xDA, "┌"}, {0xB0, "░"},      {0xB1, "▒"}, {0xB2, "▓"}, {0xDB, "█"}, {0xDC, "▄"},
        {0xDD, "▌"}, {0xDE, "▐"},      {0xDF, "▀"}, {0xFE, "■"}, {0x80, "Ç"}, {0xE1, "ß"},
        {0xE6, "µ"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp437::utf8(c.character), c.glyph) << static_cast<int>(c.character);
    }
}

}  // namespace
}  // namespace host::terminal
