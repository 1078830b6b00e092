// A setting's value (a file name, a device, a word) shown inside a one-line message: in double
// quotes, with what a terminal would act on or break the line at written as an escape, so that
// every value reads back unambiguously and every message stays one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

namespace quoting {

// The length of the well-formed UTF-8 sequence of a printable character starting at `at`, or 0
// for a byte that does not start one (a stray continuation byte, an overlong form, a surrogate,
// a code point past U+10FFFF, or a C1 control character, which some terminals act on).
inline std::size_t printable_utf8_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0u) != 0x80u) return 0;
        code = code << 6 | (next & 0x3Fu);
    }
    constexpr std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF) return 0;
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    if (code <= 0x9F) return 0;
    return length;
}

inline void append_escape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    constexpr char hex[] = "0123456789ABCDEF";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

}  // namespace quoting

// `value` in double quotes: printable ASCII and well-formed UTF-8 characters as they are; a
// quote, a backslash, a tab, a line break as \", \\, \t, \n, \r; any other control character
// or byte that is not part of a printable UTF-8 character as \xNN.
inline std::string quote_value(std::string_view value) {
    std::string out = "\"";
    for (std::size_t at = 0; at < value.size();) {
        const auto byte = static_cast<unsigned char>(value[at]);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            out += static_cast<char>(byte);
            ++at;
        } else if (const std::size_t length = quoting::printable_utf8_length(value, at)) {
            out.append(value.substr(at, length));
            at += length;
        } else {
            quoting::append_escape(out, byte);
            ++at;
        }
    }
    out += '"';
    return out;
}

}  // namespace host
