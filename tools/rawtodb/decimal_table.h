// The decimal texts of the 256 byte values, each with the "," that parts it from the value
// before it, built at compile time so that converting a byte is a table look-up and a copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rawtodb {

// One byte value as it follows another on a line: "," and one to three digits. Eight bytes
// wide, so that an entry is one aligned load.
struct alignas(8) SeparatedDecimal {
    std::array<char, 4> text;  // "," then the digits; places past the digits hold '\0'
    std::uint8_t length;       // 2 to 4 characters
};

constexpr SeparatedDecimal separated_decimal(unsigned value) {
    SeparatedDecimal entry{{',', '\0', '\0', '\0'}, 1};
    if (value >= 100) entry.text[entry.length++] = static_cast<char>('0' + value / 100);
    if (value >= 10) entry.text[entry.length++] = static_cast<char>('0' + value / 10 % 10);
    entry.text[entry.length++] = static_cast<char>('0' + value % 10);
    return entry;
}

inline constexpr std::array<SeparatedDecimal, 256> separated_decimals = [] {
    std::array<SeparatedDecimal, 256> table{};
    for (unsigned value = 0; value < table.size(); ++value) {
        table[value] = separated_decimal(value);
    }
    return table;
}();

static_assert(separated_decimals[0].length == 2 && separated_decimals[0].text[1] == '0');
static_assert(separated_decimals[99].length == 3 && separated_decimals[99].text[2] == '9');
static_assert(separated_decimals[255].length == 4 && separated_decimals[255].text[1] == '2');

}  // namespace rawtodb
