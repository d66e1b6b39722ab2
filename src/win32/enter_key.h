#pragma once

#include <windows.h>
namespace library_cleaner::win32 {

// Enter in `field` clicks `button` while it is enabled.
void make_enter_click(HWND field, HWND button);

}  // namespace library_cleaner::win32
