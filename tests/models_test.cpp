/*
 * Tests the model helpers. `to_integer` turns a `Value` (null, Integer, double, string or Bytes)
 * into an Integer, or throws `IntegerConversionError` with a message naming the purpose and the
 * value. `trim_unicode_whitespace` and `value_text` are also covered, along with the counts
 * `ScanResult` derives from its libraries. Each test runs a table of cases.
 */
#include "library_cleaner/models.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace library_cleaner;

// Strings may carry a sign and leading zeros and are read as decimal; reals count only without a
// fraction, so -0.0 gives 0 and 1e20 gives its full 21-digit value.
TEST(ToInteger, TakesWholeNumbersAndIntegralReals) {
    const struct {
        Value value;
        Integer expected;
    } cases[] = {
        {Integer(7), Integer(7)},
        {Integer("18446744073709551615"), Integer("18446744073709551615")},
        {3.0, Integer(3)},
        {-0.0, Integer(0)},
        {1e20, Integer("100000000000000000000")},
        {std::string("42"), Integer(42)},
        {std::string("010"), Integer(10)},
        {std::string("-007"), Integer(-7)},
        {std::string("+0"), Integer(0)},
        {std::string("000"), Integer(0)},
        {std::string("-9223372036854775809"), Integer("-9223372036854775809")},
    };
    for (const auto& c : cases) EXPECT_EQ(to_integer(c.value, "Id"), c.expected);
}

// The message is the purpose, "is not a whole number:", then the value: reals bare, strings in
// single quotes, bytes by length, null as NULL.
TEST(ToInteger, RefusesEverythingElseNamingValueAndPurpose) {
    const struct {
        Value value;
        std::string message;
    } cases[] = {
        {3.5, "Library id is not a whole number: 3.5"},
        {std::numeric_limits<double>::infinity(), "Library id is not a whole number: inf"},
        {std::string("abc"), "Library id is not a whole number: 'abc'"},
        {std::string("4 2"), "Library id is not a whole number: '4 2'"},
        {std::string(""), "Library id is not a whole number: ''"},
        {std::string("0x1f"), "Library id is not a whole number: '0x1f'"},
        {std::string("-"), "Library id is not a whole number: '-'"},
        {Bytes{"\x01\x02"}, "Library id is not a whole number: a byte string of 2 bytes"},
        {std::monostate{}, "Library id is not a whole number: NULL"},
    };
    for (const auto& c : cases) {
        try {
            to_integer(c.value, "Library id");
            // This line runs only if the call returned, which marks the case as wrongly accepted;
            // any other exception type escapes and fails the test.
            ADD_FAILURE() << "accepted " << c.message;
        } catch (const IntegerConversionError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// Ordinary and Unicode spaces are trimmed at both ends only, while inner runs and the zero-width
// space stay. Invalid UTF-8 bytes are left untouched rather than rejected.
TEST(TrimUnicodeWhitespace, StripsEveryKindOfSpaceAtBothEndsOnly) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"  Rock  ", "Rock"},
        {"\t\n\r\v\fJazz\x1c", "Jazz\x1c"},
        {"\u00a0Chillout\u00a0", "Chillout"},
        {"\u3000\u2003\u202f Mix \u2028\u0085", "Mix"},
        {"Two  Words", "Two  Words"},
        {"\u200bZero width stays\u200b", "\u200bZero width stays\u200b"},
        {"   ", ""},
        {"Лебедь ", "Лебедь"},
        {"\xff bad \xc3", "\xff bad \xc3"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.input), c.expected) << c.input;
}

TEST(ValueText, GivesNamesThatAreNotTextAReadableForm) {
    EXPECT_EQ(value_text(std::monostate{}), "");
    EXPECT_EQ(value_text(Integer(12)), "12");
    EXPECT_EQ(value_text(2.5), "2.5");
    // The length-taking constructor keeps the embedded NUL, showing strings pass through byte for
    // byte.
    EXPECT_EQ(value_text(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(value_text(Bytes{"raw"}), "raw");
}

TEST(ScanResult, CountsLibrariesAndOrphans) {
    // The counts come from the libraries vector. The fourth LibraryResult fields sum to 4 (3, 0,
    // 1), but `orphan_count` gives 3 from the list sizes 2, 0 and 1, and library B counts though
    // it has no orphans.
    ScanResult scan{5, {}};
    EXPECT_EQ(scan.library_count(), 0u);
    EXPECT_EQ(scan.orphan_count(), 0u);
    OrphanedTrack entry{1, "A", 1, 9, "f"};
    scan.libraries.push_back(LibraryResult{1, "A", "library_1", 3, {entry, entry}});
    scan.libraries.push_back(LibraryResult{2, "B", "library_2", 0, {}});
    scan.libraries.push_back(LibraryResult{3, "C", "library_3", 1, {entry}});
    EXPECT_EQ(scan.library_count(), 3u);
    EXPECT_EQ(scan.orphan_count(), 3u);
}

}  // namespace
