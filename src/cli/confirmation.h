#pragma once

#include <string_view>

namespace library_cleaner::cli {

enum class Answer { yes, no, neither };

// What a typed answer says, in either case: the language's own yes or no (the catalogue's word
// or its first letter), or the English yes, y, no or n, in every language; the empty answer is
// the default, No.
Answer answer_of(std::string_view answer, std::string_view language);

// Asks `question` on the terminal with the language's yes/no hint, and asks again after an
// answer that is neither; No is the default, and so is the end of input.
bool confirm(std::string_view question, std::string_view language);

}  // namespace library_cleaner::cli
