#include "utf8.h"

namespace library_cleaner {

namespace {

// How many bytes from `pos` on begin a well-formed sequence, and how long that sequence must be
// (0 for a byte that begins none), after the table of well-formed byte sequences.
std::size_t well_formed_prefix(std::string_view text, std::size_t pos, std::size_t& needed) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    // The second byte's range is narrower after some leads: no overlong forms, no surrogates,
    // nothing past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        needed = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        needed = 0;
        return 0;
    }
    std::size_t length = 1;
    while (length < needed && pos + length < text.size()) {
        const unsigned char next = byte(pos + length);
        if (next < low || next > high) break;
        low = 0x80;
        high = 0xBF;
        ++length;
    }
    return length;
}

}  // namespace

std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point) {
    std::size_t needed = 0;
    if (well_formed_prefix(text, pos, needed) != needed || needed == 0) return 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    char32_t cp = needed == 1 ? byte(pos) : byte(pos) & (0x7F >> needed);
    for (std::size_t i = 1; i < needed; ++i) cp = (cp << 6) | (byte(pos + i) & 0x3F);
    code_point = cp;
    return needed;
}

std::size_t ill_formed_length(std::string_view text, std::size_t pos) {
    std::size_t needed = 0;
    const std::size_t length = well_formed_prefix(text, pos, needed);
    return length == 0 ? 1 : length;
}

}  // namespace library_cleaner
