#include "win32/enter_key.h"

#include <commctrl.h>

namespace library_cleaner::win32 {

namespace {

constexpr UINT_PTR enter_subclass_id = 1;

LRESULT CALLBACK enter_clicks(HWND field, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                              DWORD_PTR button) {
    switch (message) {
        case WM_GETDLGCODE:
            // The field takes Enter itself, before the dialog navigation of the message loop.
            if (lparam != 0 && reinterpret_cast<const MSG*>(lparam)->wParam == VK_RETURN) {
                return DLGC_WANTALLKEYS | DefSubclassProc(field, message, wparam, lparam);
            }
            break;
        case WM_KEYDOWN:
            if (wparam == VK_RETURN) {
                // The button's own notification, not a simulated mouse click: that would take
                // the focus and the mouse from the field for the whole command.
                const HWND target = reinterpret_cast<HWND>(button);
                if (IsWindowEnabled(target)) {
                    SendMessageW(GetParent(target), WM_COMMAND,
                                 MAKEWPARAM(GetDlgCtrlID(target), BN_CLICKED),
                                 reinterpret_cast<LPARAM>(target));
                }
                return 0;
            }
            break;
        case WM_CHAR:
            // No beep for the Enter that was just handled.
            if (wparam == L'\r') return 0;
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(field, enter_clicks, enter_subclass_id);
            break;
        default:
            break;
    }
    return DefSubclassProc(field, message, wparam, lparam);
}

}  // namespace

void make_enter_click(HWND field, HWND button) {
    SetWindowSubclass(field, enter_clicks, enter_subclass_id, reinterpret_cast<DWORD_PTR>(button));
}

}  // namespace library_cleaner::win32
