// Converting the code page 437 glyphs with iconv(3), once, when the console starts.
#include "host/terminal/glyph_table.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

#include "host/terminal/cp437.h"
#include "host/terminal/cp437_ascii.h"

namespace host::terminal {
namespace {

bool names_utf8(std::string_view charset) {
    // The match is exact: any other spelling goes through the converter and leaves is_utf8()
    // false.
    return charset == "UTF-8" || charset == "utf8" || charset == "UTF8" || charset == "utf-8";
}

constexpr bool is_printable_ascii(std::uint8_t character) {
    return character >= 0x20 && character <= 0x7E;
}

// `glyph` in the converter's character set, or nothing when the set lacks it.
std::string converted(iconv_t converter, std::string_view glyph) {
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string input(glyph);
    // iconv wants a pointer to writable input, hence the copy; a glyph must fit these 8 bytes,
    // since in_left is the full glyph length.
    char in_buffer[8] = {};
    input.copy(in_buffer, sizeof in_buffer);
    char out_buffer[16] = {};
    char* in = in_buffer;
    char* out = out_buffer;
    std::size_t in_left = input.size();
    std::size_t out_left = sizeof out_buffer;
    if (::iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return {};
    }
    ::iconv(converter, nullptr, nullptr, &out, &out_left);
    // The flush before this may have added a closing shift sequence, so the length is taken from
    // where `out` stands now.
    std::string bytes(out_buffer, static_cast<std::size_t>(out - out_buffer));
    // A control byte would act on the terminal instead of showing a glyph.
    for (const char byte : bytes) {
        // Where char is signed, a byte such as E9h would be negative and pass for a control byte
        // without this cast.
        const auto value = static_cast<std::uint8_t>(byte);
        if (value < 0x20 || value == 0x7F) return {};
    }
    return bytes;
}

}  // namespace

GlyphTable::GlyphTable() {
    // The index is wider than a character because a std::uint8_t wraps to 0 before it can reach
    // 256.
    for (std::size_t character = 0; character < glyphs_.size(); ++character) {
        glyphs_[character] = Cp437::glyphs[character];
    }
}

GlyphTable GlyphTable::for_charset(std::string_view charset) {
    GlyphTable table;
    if (names_utf8(charset)) return table;
    table.utf8_ = false;
    const std::string target(charset);
    const iconv_t converter = ::iconv_open(target.c_str(), "UTF-8");
    for (std::size_t index = 0; index < table.glyphs_.size(); ++index) {
        const auto character = static_cast<std::uint8_t>(index);
        std::string glyph;
        if (is_printable_ascii(character)) {
            glyph = std::string(1, static_cast<char>(character));
        } else if (converter != reinterpret_cast<iconv_t>(-1)) {
            glyph = converted(converter, Cp437::utf8(character));
        }
        // Empty means either no converter or no usable conversion. B3h, a vertical box line,
        // becomes '|' in a set without box lines.
        if (glyph.empty()) glyph = std::string(1, Cp437Ascii::of(character));
        table.glyphs_[index] = glyph;
    }
    if (converter != reinterpret_cast<iconv_t>(-1)) ::iconv_close(converter);
    return table;
}

GlyphTable GlyphTable::for_locale() {
    return for_charset(locale_charset());
}

std::string locale_charset() {
    // A separate locale object is asked, so the locale of the process stays as it is.
    const locale_t chosen = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (chosen == static_cast<locale_t>(nullptr)) {
        // A locale the system does not have: its name still tells what the terminal speaks.
        const char* name = nullptr;
        // The first variable that is set and not empty decides, in the order of precedence POSIX
        // gives them; a later one is not consulted even if it names UTF-8.
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            name = std::getenv(variable);
            if (name != nullptr && name[0] != '\0') break;
        }
        const std::string_view named = name != nullptr ? name : "";
        const bool utf8 = named.find("UTF-8") != std::string_view::npos ||
                          named.find("utf8") != std::string_view::npos ||
                          named.find("UTF8") != std::string_view::npos ||
                          named.find("utf-8") != std::string_view::npos;
        return utf8 ? "UTF-8" : "ANSI_X3.4-1968";
    }
    // The name is copied before the locale is freed, because the returned pointer may not outlive
    // it.
    std::string charset = ::nl_langinfo_l(CODESET, chosen);
    ::freelocale(chosen);
    return charset;
}

}  // namespace host::terminal
