#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace library_cleaner::cli {

// The catalogue's language that a language or locale name such as "de_AT.UTF-8" names, if any.
std::optional<std::string> catalogue_language(std::string_view name);

// The language the environment asks for: the first of the catalogue's languages that LANGUAGE
// (a list) names, else the one the locale names (LC_ALL, else LC_MESSAGES, else LANG), else
// English. `variable` gives a variable's value, empty when it is unset.
std::string language_from_environment(const std::function<std::string(const char* name)>& variable);

}  // namespace library_cleaner::cli
