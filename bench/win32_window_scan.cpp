// The Windows window's scan as the user starts it: the window opens, the path is typed, Scan is
// clicked, and the program ends once the list shows the libraries. For timing against
// `cleaner-driver scan` as whole programs under the same conditions.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/cleaner_app.h"
#include "win32/cleaner_window.h"
#include "win32/control_ids.h"

int wmain(int argc, wchar_t** argv) {
    using namespace library_cleaner;
    if (argc != 2) {
        std::fputs("usage: win32-window-scan PATH\n", stderr);
        return 2;
    }
    win32::CleanerWindow window;
    app::CleanerApp flow(window);
    window.set_events({[&] { flow._scan(); }, [&] { flow._clean(); }, [&] { flow._browse(); },
                       [&] { flow._switch_database(); }, [&] { flow._connection_changed(); },
                       [&] { flow._watch_language(); }, [&] { flow._restore(); }});
    window.show(SW_SHOWNORMAL);
    const HWND list = GetDlgItem(window.handle(), win32::id_results);
    SetWindowTextW(GetDlgItem(window.handle(), win32::id_sqlite_path), argv[1]);
    SendMessageW(GetDlgItem(window.handle(), win32::id_scan), BM_CLICK, 0, 0);
    // The scan ran inside the click; the list shows once it has painted its rows.
    UpdateWindow(list);
    const int rows = ListView_GetItemCount(list);
    std::printf("rows=%d\n", rows);
    return rows > 0 ? 0 : 1;
}
