#pragma once

#include <string_view>

namespace library_cleaner::cli {

// Whether `answer` is the language's own yes: the catalogue's word or its first letter, in
// either case. Anything else, the empty answer included, is No.
bool is_yes(std::string_view answer, std::string_view language);

// Asks `question` on the terminal with the language's yes/no hint; No is the default, and so is
// the end of input.
bool confirm(std::string_view question, std::string_view language);

}  // namespace library_cleaner::cli
