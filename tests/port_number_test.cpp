/*
 * Checks that port_number accepts surrounding Unicode whitespace, a sign, leading zeros, single
 * underscores between digits and any Unicode decimal digits, with no range check, as -1 and the
 * 23-digit value show; every other form throws std::invalid_argument.
 */
#include "app/port_number.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace library_cleaner::app {
namespace {

TEST(PortNumber, AcceptsSignedUnicodeDigitsWithSingleUnderscoresAndSurroundingSpace) {
    const std::vector<std::pair<std::string, Integer>> valid = {
        {"3306", 3306},
        {" \t3306\n", 3306},
        {"\u00a03306\u2003", 3306},
        {"+3306", 3306},
        {"-1", -1},
        {"007", 7},
        {"3_3_0_6", 3306},
        {"\u0663\u0663\u0660\u0666", 3306},                  // Arabic-Indic
        {"\uff13\uff13\uff10\uff16", 3306},                  // fullwidth
        {"\U0001D7D1\U0001D7D1\U0001D7CE\U0001D7D4", 3306},  // outside the BMP
        {"99999999999999999999999", Integer("99999999999999999999999")},
    };
    for (const auto& [input, expected] : valid) {
        EXPECT_EQ(port_number(input), expected) << input;
    }
    for (const std::string input :
         {"", " ", "+", "-", "_3306", "3306_", "33__06", "+_3306", "33 06", "3306.0", "0x10", "+-1",
          "1e3", "3306a", "\u00b2", "\u2167",
          "33\xff"
          "06"}) {
        EXPECT_THROW(port_number(input), std::invalid_argument) << input;
    }
}

}  // namespace
}  // namespace library_cleaner::app
