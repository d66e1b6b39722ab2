/*
 * Converts and formats column values: decimal text to and from the unbounded Integer, whole-number
 * checks with named errors, readable text for messages and names, and Unicode white-space trimming
 * over UTF-8. ScanResult sums its orphans here.
 */
#include "models.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "utf8.h"

namespace library_cleaner {

namespace {

std::string real_text(double value) {
    std::array<char, 32> buffer{};
    // Gives the shortest text that reads back as the same double, so 0.1 gives "0.1"; 32 chars
    // hold the longest such form.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), end);
}

std::string describe(const Value& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "NULL"; }
        std::string operator()(const Integer& v) const { return v.str(); }
        std::string operator()(double v) const { return real_text(v); }
        // Single quotes show where text begins and ends, so an empty name appears as ''.
        std::string operator()(const std::string& v) const { return "'" + v + "'"; }
        std::string operator()(const Bytes& v) const {
            // Byte strings are described by their size only, never by their content.
            return "a byte string of " + std::to_string(v.data.size()) + " bytes";
        }
    };
    return std::visit(Visitor{}, value);
}

bool is_unicode_space(char32_t cp) {
    // The characters of Unicode's White_Space property.
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

void append_decimal(std::string& out, const Integer& value) {
    static const Integer low = std::numeric_limits<std::int64_t>::min();
    static const Integer high = std::numeric_limits<std::int64_t>::max();
    // Values in the int64 range take to_chars; 24 chars hold the 20 of the lowest int64, sign
    // included.
    if (value >= low && value <= high) {
        char digits[24];
        const auto end =
            std::to_chars(digits, digits + sizeof digits, value.convert_to<std::int64_t>()).ptr;
        out.append(digits, end);
    } else {
        out += value.str();
    }
}

std::optional<Integer> integer_from_decimal(std::string_view text) {
    // The sign is noted before it is removed: "+7" gives 7, while "-" alone leaves empty text and
    // gives nothing.
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // The number type would read a leading zero as the start of an octal number.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    Integer number(text.substr(first));
    return negative ? Integer(-number) : number;
}

Integer to_integer(const Value& value, std::string_view what) {
    if (const auto* integer = std::get_if<Integer>(&value)) return *integer;
    if (const auto* real = std::get_if<double>(&value)) {
        // Only finite integral reals pass: 3.0 gives 3, while 3.5, NaN and infinity fall through
        // to the error.
        if (std::isfinite(*real) && std::trunc(*real) == *real) return Integer(*real);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        // " 12" is refused, since a space is not a digit.
        if (std::optional<Integer> number = integer_from_decimal(*text)) return *number;
    }
    throw IntegerConversionError(std::string(what) + " is not a whole number: " + describe(value));
}

Integer to_stored_integer(const Value& value, std::string_view what) {
    const auto* text = std::get_if<std::string>(&value);
    // Digit text is refused here; other text is then refused by to_integer, so only Integer and
    // integral reals come through.
    if (text != nullptr && integer_from_decimal(*text)) {
        throw IntegerConversionError(
            std::string(what) + " is stored as text, not as a whole number: " + describe(value));
    }
    return to_integer(value, what);
}

std::string value_text(const Value& value) {
    // NULL becomes empty text and bytes are returned raw; numbers go through describe, so 3 gives
    // "3".
    if (std::holds_alternative<std::monostate>(value)) return "";
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* bytes = std::get_if<Bytes>(&value)) return bytes->data;
    return describe(value);
}

std::string trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        std::size_t length = decode_utf8(text, begin, cp);
        // Trimming stops at invalid UTF-8 as well as at a non-space, so invalid bytes are kept.
        if (length == 0 || !is_unicode_space(cp)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        char32_t cp = 0;
        // A trailing stray continuation or cut-off sequence decodes to a different length, which
        // ends the trimming.
        if (decode_utf8(text, start, cp) != end - start || !is_unicode_space(cp)) break;
        end = start;
    }
    // All-space text leaves end equal to begin and gives an empty string.
    return std::string(text.substr(begin, end - begin));
}

std::size_t ScanResult::orphan_count() const {
    // Libraries with 2 and 3 orphans give 5.
    return std::accumulate(libraries.begin(), libraries.end(), std::size_t{0},
                           [](std::size_t sum, const LibraryResult& library) {
                               return sum + library.orphaned.size();
                           });
}

}  // namespace library_cleaner
