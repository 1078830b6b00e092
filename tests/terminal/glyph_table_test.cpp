// The glyphs drawn for each character set: UTF-8 as the code page 437 table, a set that has
// the glyph gets its own byte for it, and one without gets the ASCII stand-in; nothing drawn
// is ever a control byte.
#include "host/terminal/glyph_table.h"

#include <gtest/gtest.h>

#include "host/terminal/cp437.h"

namespace host::terminal {
namespace {

TEST(GlyphTable, EachCharacterSetGetsItsOwnGlyphOrAStandIn) {
    struct Case {
        const char* charset;
        std::uint8_t character;
        std::string_view shown;
    };
    const Case cases[] = {
        {"UTF-8", 0xC9, "╔"},           {"UTF-8", 0x82, "é"},
        {"ANSI_X3.4-1968", 0xC9, "+"},  // the C locale: plain ASCII
        {"ANSI_X3.4-1968", 0xCD, "="},  {"ANSI_X3.4-1968", 0xC4, "-"},
        {"ANSI_X3.4-1968", 0xB3, "|"},  {"ANSI_X3.4-1968", 0xBA, "|"},
        {"ANSI_X3.4-1968", 0xDB, "#"},  {"ANSI_X3.4-1968", 0x82, "e"},
        {"ANSI_X3.4-1968", 0x10, ">"},  {"ANSI_X3.4-1968", 0x00, " "},
        {"ANSI_X3.4-1968", 'A', "A"},   {"ISO-8859-1", 0x82, "\xE9"},  // é is in Latin-1
        {"ISO-8859-1", 0xF8, "\xB0"},                                  // so is the degree sign
        {"ISO-8859-1", 0xFF, "\xA0"},                                  // and the no-break space
        {"ISO-8859-1", 0xC9, "+"},                                     // box lines are not
        {"KOI8-R", 0xC4, "\x80"},  // KOI8-R has box lines of its own
        {"NO-SUCH-CHARSET", 0xC9, "+"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GlyphTable::for_charset(c.charset)[c.character], c.shown)
            << c.charset << " " << static_cast<int>(c.character);
    }
}

TEST(GlyphTable, NoCharacterSetDrawsAControlByte) {
    for (const char* charset : {"ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-15", "KOI8-R", "CP850"}) {
        const GlyphTable table = GlyphTable::for_charset(charset);
        EXPECT_FALSE(table.is_utf8());
        for (int character = 0; character < 256; ++character) {
            const std::string_view glyph = table[static_cast<std::uint8_t>(character)];
            ASSERT_FALSE(glyph.empty()) << charset << " " << character;
            for (const char byte : glyph) {
                const auto value = static_cast<unsigned char>(byte);
                EXPECT_TRUE(value >= 0x20 && value != 0x7F) << charset << " " << character;
            }
        }
    }
}

TEST(GlyphTable, TheDefaultIsUtf8) {
    const GlyphTable table;
    EXPECT_TRUE(table.is_utf8());
    for (int character = 0; character < 256; ++character) {
        EXPECT_EQ(table[static_cast<std::uint8_t>(character)],
                  Cp437::utf8(static_cast<std::uint8_t>(character)));
    }
}

}  // namespace
}  // namespace host::terminal
