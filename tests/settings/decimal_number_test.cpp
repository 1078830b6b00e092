// The decimal reader that both builds use where the web build's library has no floating-point
// from_chars: one number written in full, nothing around it.
#include "host/settings/decimal_number.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(DecimalNumber, ReadsOnlyANumberWrittenInFull) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"-40", -40.0},
        {"1.5", 1.5},
        {"2e3", 2000.0},
        {"-62.5", -62.5},
        {".5", 0.5},
        {"0", 0.0},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"-4x", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::nullopt},
        {"1,5", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(host::parse_decimal(c.text), c.value) << c.text;
}

}  // namespace
