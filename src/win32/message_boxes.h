#pragma once

#include <windows.h>

#include <string>

#include "win32/toolkit_words.h"

namespace library_cleaner::win32 {

// The three boxes, as task dialogs owned by the window, with the toolkit's words of the
// window's language on their buttons.
void show_error_box(HWND owner, const ToolkitWords& words, const std::wstring& title,
                    const std::wstring& message);
void show_information_box(HWND owner, const ToolkitWords& words, const std::wstring& title,
                          const std::wstring& message);
// No is the default; Esc and the close button answer No.
bool ask_yes_no_box(HWND owner, const ToolkitWords& words, const std::wstring& title,
                    const std::wstring& question);

}  // namespace library_cleaner::win32
