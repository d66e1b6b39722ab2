#pragma once

#include <windows.h>
namespace library_cleaner::win32 {

// Enter in `field` presses `button` while it is enabled; the focus stays in the field.
void make_enter_click(HWND field, HWND button);

}  // namespace library_cleaner::win32
