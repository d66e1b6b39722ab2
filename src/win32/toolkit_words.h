#pragma once

#include <string_view>

namespace library_cleaner::win32 {

// The words a toolkit brings for its box buttons, in one of the window's languages. They are
// the toolkit's, not the catalogue's: the same words Qt's own translations give on Linux,
// mnemonics included.
struct ToolkitWords {
    const wchar_t* yes;
    const wchar_t* no;
    const wchar_t* ok;
    const wchar_t* cancel;
};

// English for a language without words of its own.
const ToolkitWords& toolkit_words(std::string_view language);

}  // namespace library_cleaner::win32
