// A decimal number written in full, as a setting or an option gives it ("-40", "1.5", "2e3"),
// read the same in every locale. The web build's libc++ 14 has no floating-point from_chars, so
// both builds read it through the C++ stream with the classic locale.
#pragma once

#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace host {

// The number, or nothing when `text` is anything but one number with nothing around it.
inline std::optional<double> parse_decimal(std::string_view text) {
    // The stream would skip leading blanks and take a plus sign; a number written in full has
    // neither.
    if (text.empty() || !(text.front() == '-' || text.front() == '.' ||
                          (text.front() >= '0' && text.front() <= '9')))
        return std::nullopt;
    std::istringstream stream{std::string(text)};
    stream.imbue(std::locale::classic());
    double value = 0.0;
    stream >> value;
    if (stream.fail() || stream.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return value;
}

}  // namespace host
