#include "win32/file_chooser.h"

#include <commdlg.h>

#include <algorithm>

#include "win32/wide_text.h"

namespace library_cleaner::win32 {

std::optional<std::wstring> choose_file_to_open(HWND owner,
                                                const std::vector<app::FileFilter>& filters,
                                                const std::wstring& folder) {
    // Pairs of name and pattern, each ended by a null, the list by a second one.
    std::wstring filter_list;
    for (const app::FileFilter& filter : filters) {
        filter_list += widen(filter.name) + L'\0' + widen(filter.pattern) + L'\0';
    }
    filter_list += L'\0';
    // Long enough for the longest path Windows allows.
    std::wstring chosen(32768, L'\0');
    // The dialog reads backslashes only.
    std::wstring start = folder;
    std::replace(start.begin(), start.end(), L'/', L'\\');

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter_list.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = static_cast<DWORD>(chosen.size());
    dialog.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    // NOCHANGEDIR: the program's current folder stays where it was.
    dialog.Flags =
        OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    chosen.resize(chosen.find(L'\0'));
    return chosen;
}

}  // namespace library_cleaner::win32
