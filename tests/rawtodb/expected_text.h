// The text the converter should write, spelt out line by line for the tests' expectations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rawtodb_test {

inline const std::string separator =
    "\r\n;--------------------------------------------------\r\n\r\n";

// One output line holding exactly these values.
inline std::string db_line(const std::vector<std::uint8_t>& values) {
    std::string line = " DB ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) line += ',';
        line += std::to_string(values[i]);
    }
    return line + "\r\n";
}

// One output line holding count times value.
inline std::string db_line(std::uint8_t value, std::size_t count) {
    return db_line(std::vector<std::uint8_t>(count, value));
}

inline std::string repeated(const std::string& text, std::size_t times) {
    std::string all;
    all.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) all += text;
    return all;
}

// Compares two texts and, when they differ, reports where rather than printing both whole.
inline ::testing::AssertionResult same_text(const std::string& actual,
                                            const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const std::size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure()
           << "texts of " << actual.size() << " and " << expected.size()
           << " bytes first differ at offset " << at << "\n  actual:   ..."
           << ::testing::PrintToString(actual.substr(from, 80)) << "\n  expected: ..."
           << ::testing::PrintToString(expected.substr(from, 80));
}

}  // namespace rawtodb_test
