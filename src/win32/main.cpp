// The program on Windows: the window and its command flow, until the window is closed.
#include <windows.h>

#include "app/cleaner_app.h"
#include "library_cleaner/dll_search.h"
#include "win32/cleaner_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    using namespace library_cleaner;
    restrict_dll_search();
    // The command line is not read.
    win32::CleanerWindow window;
    app::CleanerApp flow(window);
    window.set_events({[&] { flow._scan(); }, [&] { flow._clean(); }, [&] { flow._browse(); },
                       [&] { flow._switch_database(); }, [&] { flow._connection_changed(); },
                       [&] { flow._watch_language(); }, [&] { flow._restore(); }});
    window.end_program_when_closed();
    window.show(show);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.handle_dialog_keys(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
