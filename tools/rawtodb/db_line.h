// One line of assembler source, " DB " and byte values in decimal separated by ",", built value
// by value in a fixed array so that a completed line can go out in a single write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "tools/rawtodb/decimal_table.h"

namespace rawtodb {

class DbLine {
  public:
    // A line is complete as soon as its text reaches this length; with values of one to three
    // digits a complete line is therefore 76 to 79 characters long before its CR LF.
    static constexpr std::size_t complete_length = 76;

    // Adds the values one by one and hands every line that becomes complete to emit_line, as
    // the text terminate() gives, before going on with a new line. emit_line returns false
    // when it could not take the line; the values after it are then left alone and false
    // is returned.
    template <typename EmitLine>
    bool append(std::span<const std::uint8_t> values, EmitLine&& emit_line) {
        // The length is kept in a local while the text is built: the text's characters may
        // alias any object, the member too, but not a local whose address is never taken.
        std::size_t length = length_;
        char* const text = text_.data();
        for (const std::uint8_t value : values) {
            const SeparatedDecimal& decimal = separated_decimals[value];
            // Copying all four places is cheaper than copying exactly the digits; the places
            // past the digits are overwritten by the next value or the CR LF.
            std::memcpy(text + length, decimal.text.data(), decimal.text.size());
            length += decimal.length;
            if (length >= complete_length) {
                length_ = length;
                const bool taken = emit_line(terminate());
                clear();
                if (!taken) return false;
                length = prefix_length;
            }
        }
        length_ = length;
        return true;
    }

    bool holds_values() const noexcept { return length_ > prefix_length; }

    // Ends the line with CR LF and returns its whole text; valid only while it holds values and
    // until the next call of clear().
    std::span<const char> terminate() noexcept {
        text_[prefix_length] = ' ';
        text_[length_] = '\r';
        text_[length_ + 1] = '\n';
        return {text_.data(), length_ + 2};
    }

    // Starts the next line.
    void clear() noexcept { length_ = prefix_length; }

  private:
    // Every value brings its own "," in front of it. The first value's "," falls on the blank
    // after "DB", which terminate() puts back, so the text's length is the same throughout as
    // if the line had begun " DB " and the first value had come without a ",".
    static constexpr std::size_t prefix_length = 3;
    // The longest text before CR LF: 75 characters and one more value of three digits.
    static constexpr std::size_t longest_text = complete_length - 1 + 4;

    std::array<char, longest_text + 2> text_{' ', 'D', 'B', ' '};
    std::size_t length_ = prefix_length;
};

}  // namespace rawtodb
