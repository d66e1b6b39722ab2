#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "app/cleaner_view.h"

namespace library_cleaner::win32 {

// The system's open-file dialog with `filters` in their order, opening in `folder` (empty:
// the system's choice). The chosen path, or nothing when the user cancels.
std::optional<std::wstring> choose_file_to_open(HWND owner,
                                                const std::vector<app::FileFilter>& filters,
                                                const std::wstring& folder);

}  // namespace library_cleaner::win32
