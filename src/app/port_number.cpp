#include "app/port_number.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "library_cleaner/utf8.h"

namespace library_cleaner::app {

namespace {

// The first code point of each run of decimal digits (general category Nd) in Unicode 14.0;
// the standard assigns them only as whole runs from 0 to 9. Written out because no Unicode
// library is at hand on every platform the flow builds for.
constexpr std::array<char32_t, 66> digit_zeros = {
    0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,
    0x0C66,  0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2,
    0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};

// The digit's value, or -1 for a code point that is no decimal digit.
int digit_value(char32_t c) {
    const auto after = std::upper_bound(digit_zeros.begin(), digit_zeros.end(), c);
    if (after == digit_zeros.begin()) return -1;
    const char32_t zero = *(after - 1);
    return c - zero < 10 ? static_cast<int>(c - zero) : -1;
}

// The control characters from tab to carriage return, next line, and the space, line and
// paragraph separators (Zs, Zl, Zp) of Unicode 14.0.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

[[noreturn]] void refuse(std::string_view text) {
    throw std::invalid_argument("Port is not a whole number: \"" + std::string(text) + "\"");
}

}  // namespace

Integer port_number(std::string_view text) {
    // Whole code points, so that digits outside the Basic Multilingual Plane count too.
    std::vector<char32_t> characters;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = 0;
        const std::size_t length = decode_utf8(text, pos, c);
        if (length == 0) refuse(text);
        characters.push_back(c);
        pos += length;
    }
    auto begin = characters.cbegin();
    auto end = characters.cend();
    while (begin != end && is_space(*begin)) ++begin;
    while (end != begin && is_space(*(end - 1))) --end;

    bool negative = false;
    if (begin != end && (*begin == U'+' || *begin == U'-')) {
        negative = *begin == U'-';
        ++begin;
    }
    Integer value = 0;
    bool after_digit = false;
    for (; begin != end; ++begin) {
        const int digit = digit_value(*begin);
        if (*begin == U'_' && after_digit) {
            after_digit = false;
        } else if (digit >= 0) {
            value = value * 10 + digit;
            after_digit = true;
        } else {
            after_digit = false;
            break;
        }
    }
    if (begin != end || !after_digit) refuse(text);
    return negative ? Integer(-value) : value;
}

}  // namespace library_cleaner::app
