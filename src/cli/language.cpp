/*
 * Picks the message catalogue's language from language and locale names in the environment.
 * catalogue_language cuts a name down to its language part and looks it up in STRINGS.
 * language_from_environment tries the LANGUAGE list first, then the locale variables, then
 * English.
 */
#include "cli/language.h"

#include <algorithm>

#include "library_cleaner/i18n.h"

namespace library_cleaner::cli {

std::optional<std::string> catalogue_language(std::string_view name) {
    // Cuts at the first of _ . @ -, so "de_AT.UTF-8" and "de-AT" both become "de".
    const std::string_view language = name.substr(0, name.find_first_of("_.@-"));
    const auto found = std::ranges::find(STRINGS, language, &Catalogue::language);
    if (found == STRINGS.end()) return std::nullopt;
    return std::string(found->language);
}

std::string language_from_environment(
    const std::function<std::string(const char* name)>& variable) {
    const std::string languages = variable("LANGUAGE");
    std::string_view list = languages;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        if (std::optional<std::string> language = catalogue_language(list.substr(0, colon))) {
            return *language;
        }
        // Entries are colon-separated and tried left to right; with LANGUAGE=xx:de, de is chosen
        // when xx is not in the catalogue.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    // The locale in force is the first of these that is set, as for every POSIX program.
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = variable(name);
        if (!locale.empty()) break;
    }
    // Only the first set variable counts: if LC_ALL names a language missing from the catalogue,
    // the result is English, even when LANG names a catalogue language.
    return catalogue_language(locale).value_or("en");
}

}  // namespace library_cleaner::cli
