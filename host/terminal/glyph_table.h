// The bytes that show each character of code page 437 on the terminal: its UTF-8 glyph on a
// UTF-8 terminal, else the same glyph in the terminal's own character set (the locale's, as
// terminal programs assume), or an ASCII stand-in where that set has no such glyph.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::terminal {

class GlyphTable {
  public:
    // The UTF-8 glyphs.
    GlyphTable();

    // For the character set named as nl_langinfo(CODESET) names it ("UTF-8", "ISO-8859-1",
    // "ANSI_X3.4-1968" ...); a set the system cannot convert to gets the ASCII stand-ins.
    static GlyphTable for_charset(std::string_view charset);
    // For the character set of the locale in LC_ALL, LC_CTYPE and LANG.
    static GlyphTable for_locale();

    std::string_view operator[](std::uint8_t character) const { return glyphs_[character]; }
    bool is_utf8() const { return utf8_; }

  private:
    std::array<std::string, 256> glyphs_;
    bool utf8_ = true;
};

// The character set of the locale the environment chooses (LC_ALL, LC_CTYPE, LANG), as
// nl_langinfo(CODESET) names it; "ANSI_X3.4-1968" for the C locale.
std::string locale_charset();

}  // namespace host::terminal
