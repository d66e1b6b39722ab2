#pragma once

#include <string_view>

#include "library_cleaner/models.h"

namespace library_cleaner::app {

// The port field (UTF-8) as a whole number: white space around an optional sign and Unicode
// decimal digits, with single underscores allowed between digits. Whether the number is a
// usable port is for the connection to decide. Throws std::invalid_argument for anything else.
Integer port_number(std::string_view text);

}  // namespace library_cleaner::app
