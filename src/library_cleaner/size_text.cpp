/*
 * Writes a byte count in words for people. The unit names come from the translated "size_units"
 * text, split at spaces, and a decimal mark comes from the same translations.
 */
#include "size_text.h"

#include <vector>

#include "i18n.h"

namespace library_cleaner {

namespace {

// Each space ends a word, so doubled spaces give empty words and an empty text gives one empty
// word.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string size_text(std::string_view language, std::uintmax_t bytes) {
    const std::vector<std::string> units = words(text(language, "size_units"));
    if (bytes < 1000) return std::to_string(bytes) + " " + units[0];
    // Tenths of the unit, rounded; a size that rounds up to 1000 of a unit is the next one.
    std::size_t unit = 1;
    std::uintmax_t scale = 1000;
    // The unit rises while the rounded count reaches 1000, up to the last unit word. For 999 600
    // bytes, (999600+500)/1000 = 1000, so MB is used.
    while (unit + 1 < units.size() && (bytes + scale / 2) / scale >= 1000) {
        scale *= 1000;
        ++unit;
    }
    const std::uintmax_t tenths = (bytes * 10 + scale / 2) / scale;
    std::string number;
    // For 4 700 000 bytes in MB, tenths is 47, which gives 4, the decimal mark, then 7.
    if (tenths < 100) {
        number = std::to_string(tenths / 10) + text(language, "decimal_mark") +
                 std::to_string(tenths % 10);
    } else {
        number = std::to_string((bytes + scale / 2) / scale);
    }
    return number + " " + units[unit];
}

}  // namespace library_cleaner
