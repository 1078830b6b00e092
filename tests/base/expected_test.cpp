/*
 * Exercises base::Expected through two small helpers, one returning a value and one returning
 * void: success, failure, moving out a move-only value, and death on reading the side that is
 * absent.
 */
#include "base/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

base::Expected<int> parse_digit(char c) {
    if (c < '0' || c > '9') return base::failure(std::string("not a digit: ") + c);
    return c - '0';
}

base::Expected<void> check_even(int n) {
    if (n % 2 != 0) return base::Unexpected("odd");
    return {};
}

TEST(Expected, CarriesTheValueOrTheReason) {
    const auto seven = parse_digit('7');
    ASSERT_TRUE(seven.has_value());
    EXPECT_EQ(*seven, 7);
    EXPECT_EQ(seven.value_or(-1), 7);

    const auto letter = parse_digit('x');
    // ASSERT leaves the test here on an unexpected success, before error() below could end the
    // whole program.
    ASSERT_FALSE(letter);
    EXPECT_EQ(letter.error(), "not a digit: x");
    EXPECT_EQ(letter.value_or(-1), -1);
}

TEST(Expected, VoidSuccessOrReason) {
    EXPECT_TRUE(check_even(4));
    const auto odd = check_even(3);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), "odd");
}

TEST(Expected, MovesItsValueOut) {
    base::Expected<std::unique_ptr<int>> owned = std::make_unique<int>(5);
    // A unique_ptr cannot be copied, so value() has to be called on an rvalue to hand it over.
    const std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 5);
}

TEST(ExpectedDeathTest, ReadingTheMissingSideEndsTheProgram) {
    EXPECT_DEATH((void)parse_digit('x').value(), "");
    EXPECT_DEATH((void)parse_digit('1').error(), "");
    EXPECT_DEATH(check_even(1).value(), "");
}

}  // namespace
