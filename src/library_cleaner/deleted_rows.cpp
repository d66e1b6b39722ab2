/*
 * Compares column names the way the engines do, ignoring ASCII case only (names of different
 * lengths never match), finds a column by such a name, and turns a stored id into an Integer, also
 * taking a DECIMAL's text whose point only zeros follow.
 */
#include "deleted_rows.h"

#include <algorithm>
#include <stdexcept>

namespace library_cleaner {

bool same_column_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::size_t column_index(const std::vector<RestoreColumn>& columns, std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (same_column_name(columns[i].name, name)) return i;
    }
    throw std::runtime_error("The library table has no column " + std::string(name));
}

Integer whole_number(const Value& value, std::string_view what) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        const std::size_t point = text->find('.');
        // "5.00" and "5." qualify and parse their whole part, 5; "5.50" does not, and goes to
        // to_integer like any non-text value or a whole part that integer_from_decimal rejects.
        if (point != std::string::npos &&
            text->find_first_not_of('0', point + 1) == std::string::npos) {
            if (auto number = integer_from_decimal(std::string_view(*text).substr(0, point))) {
                return *number;
            }
        }
    }
    return to_integer(value, what);
}

}  // namespace library_cleaner
