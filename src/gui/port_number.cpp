/*
 * Parses a port field into an `Integer`. It accepts surrounding whitespace, one leading sign, any
 * Unicode decimal digits, and single underscores that each follow a digit. Any other text throws
 * `std::invalid_argument` with the text quoted.
 */
#include "gui/port_number.h"

#include <QChar>
#include <QList>
#include <stdexcept>

namespace library_cleaner::gui {

Integer port_number(const QString& text) {
    // Whole code points, so that digits outside the Basic Multilingual Plane count too.
    const QList<uint> characters = text.toUcs4();
    auto begin = characters.cbegin();
    auto end = characters.cend();
    while (begin != end && QChar::isSpace(*begin)) ++begin;
    while (end != begin && QChar::isSpace(*(end - 1))) --end;

    bool negative = false;
    if (begin != end && (*begin == U'+' || *begin == U'-')) {
        negative = *begin == U'-';
        ++begin;
    }
    Integer value = 0;
    bool after_digit = false;
    for (; begin != end; ++begin) {
        // Example: " 3_306 " gives 3306. "3__306" fails because the second underscore no longer
        // follows a digit and stops the loop early. "3_" fails because `after_digit` is false at
        // the end.
        if (*begin == U'_' && after_digit) {
            after_digit = false;
        } else if (QChar::isDigit(*begin)) {
            value = value * 10 + QChar::digitValue(*begin);
            after_digit = true;
        } else {
            after_digit = false;
            break;
        }
    }
    // Empty text, a bare sign or a trailing underscore all leave `after_digit` false.
    if (begin != end || !after_digit) {
        throw std::invalid_argument("Port is not a whole number: \"" + text.toStdString() + "\"");
    }
    return negative ? Integer(-value) : value;
}

}  // namespace library_cleaner::gui
