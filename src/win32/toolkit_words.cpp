/*
 * Maps a language code to the button words for message boxes, searching four fixed entries in
 * turn, with English for any code not listed.
 */
#include "win32/toolkit_words.h"

#include <array>
#include <utility>

namespace library_cleaner::win32 {

namespace {

constexpr ToolkitWords english{L"&Yes", L"&No", L"OK", L"Cancel"};

constexpr std::array<std::pair<std::string_view, ToolkitWords>, 4> words{{
    {"de", {L"&Ja", L"&Nein", L"OK", L"Abbrechen"}},
    {"en", english},
    {"nl", {L"&Ja", L"&Nee", L"OK", L"Annuleren"}},
    {"bg", {L"&Да", L"&Не", L"Добре", L"Отказ"}},
}};

}  // namespace

const ToolkitWords& toolkit_words(std::string_view language) {
    for (const auto& [code, language_words] : words) {
        // Codes must match exactly, so a code with a region part finds no entry and gets English.
        if (code == language) return language_words;
    }
    return english;
}

}  // namespace library_cleaner::win32
