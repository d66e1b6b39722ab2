// The Windows window with its command flow on a MySQL database, as a user drives it: real
// controls and boxes, the client DLL beside the program, the test run's TLS server and a backup
// set under LOCALAPPDATA.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cleaner_app.h"
#include "library_cleaner/scanner.h"
#include "support/mysql_fixture.h"
#include "support/sqlite_fixture.h"
#include "win32/cleaner_window.h"
#include "win32/control_ids.h"
#include "win32/window_driver.h"

namespace {

using namespace library_cleaner;
using namespace library_cleaner::win32;
using namespace win32_test;
namespace fs = std::filesystem;

// Turns UTF-8 into the wide text the controls hold, through the fixture's path conversion, so a
// name such as "Ärger" compares equal to what the window shows.
std::wstring wide(const std::string& utf8) {
    return test_support::path_from_utf8(utf8).wstring();
}

// Members are built in declaration order: home, local, database, window, then flow. LOCALAPPDATA
// therefore points into the temporary home before the window or the flow exists, and flow receives
// a window that is already built.
class WindowOnMySQL : public ::testing::Test {
  protected:
    // local may read home.path() here because home is declared before it; flow(window) binds to
    // the window member declared just above flow.
    WindowOnMySQL() : local("LOCALAPPDATA", test_support::utf8(home.path()).c_str()), flow(window) {
        // Each window event calls the real flow handler, so a click in the test runs the program's
        // own command path. The seven handlers follow the same order as the counting handlers in
        // WindowView: scan, clean, browse, switch database, connection changed, language check,
        // restore.
        window.set_events({[this] { flow._scan(); }, [this] { flow._clean(); },
                           [this] { flow._browse(); }, [this] { flow._switch_database(); },
                           [this] { flow._connection_changed(); },
                           [this] { flow._watch_language(); }, [this] { flow._restore(); }});
        window.show(SW_SHOWNORMAL);
        // The SQLite library file is written first and then loaded, so the MySQL test database
        // holds its libraries before any test body runs.
        test_support::make_library_database(home / "tracks.db");
        database.load_sqlite(home / "tracks.db");
    }

    HWND control(int id) const { return GetDlgItem(window.handle(), id); }
    std::wstring status() const { return text_of(control(id_status)); }
    void type(int id, const std::string& text) { SetWindowTextW(control(id), wide(text).c_str()); }
    void click(int id) { SendMessageW(control(id), BM_CLICK, 0, 0); }

    // A reference scan made straight through a connection, without the window, inside
    // DatabaseScope; the test compares the window's rows with it and uses it after the clean to
    // check that no orphans remain.
    ScanResult scan() const {
        auto connection = database.connection();
        const DatabaseScope scope(*connection);
        return scan_libraries(*connection);
    }

    test_support::TempDir home;
    test_support::ScopedEnv local;
    test_support::MySQLTestDatabase database;
    CleanerWindow window;
    app::CleanerApp flow;
};

TEST_F(WindowOnMySQL, ScanCleanWithYesBackupSetAndRefresh) {
    const ScanResult expected = scan();
    // Without orphans, Clean would stay disabled and no confirmation box would appear.
    ASSERT_GT(expected.orphan_count(), 0U);
    const test_support::MySQLServer& server = test_support::mysql_server();
    // The MySQL kind goes first so that its fields are the ones shown; the typed values then go
    // into them.
    click(id_mysql_kind);
    type(id_host, server.host);
    type(id_port, server.port.str());
    type(id_database, database.name());
    type(id_user, server.user);
    type(id_password, server.password);

    // The scan runs inside the window's message handling, so the thread is pumped until rows
    // appear; on a timeout the status line, which holds any error, is printed.
    click(id_scan);
    ASSERT_TRUE(pump_until(window.handle(), [&] { return row_count(control(id_results)) > 0; }))
        << test_support::utf8(fs::path(status()));
    ASSERT_EQ(row_count(control(id_results)), 3);
    // The names came through the client whole, in the server's order.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell(control(id_results), row, 1),
                  wide(expected.libraries[static_cast<std::size_t>(row)].library_name));
    }
    // Row 1 carries a non-ASCII letter, so an exact match shows the UTF-8 name survived the client
    // and the wide conversion.
    EXPECT_EQ(wide(expected.libraries[1].library_name), L"Ärger");
    EXPECT_EQ(status(), L"3 Bibliotheken, 3 Tracks, " + std::to_wstring(expected.orphan_count()) +
                            L" verwaiste Einträge");
    ASSERT_TRUE(IsWindowEnabled(control(id_clean)));

    // Clean opens two boxes in turn. The two-button confirmation is answered with Yes (its
    // accelerator "&" included), and the one-button report with OK. Each box runs its own loop
    // inside the click, so the click on the next line returns only after both have been answered.
    BoxAnswerer answerer(
        [](const Box& box) { press(box, box.buttons.size() == 2 ? L"&Ja" : L"OK"); });
    click(id_clean);
    // Exactly two: the confirmation first, then the report whose text names the backup folder.
    ASSERT_EQ(answerer.seen().size(), 2U);
    EXPECT_EQ(answerer.seen()[0].title, L"Bereinigung bestätigen");
    // The backup folder lies under LOCALAPPDATA, which the fixture pointed at the temporary home.
    const fs::path backups = home / "Sonavelt Library Cleaner" / "backups";
    EXPECT_NE(answerer.seen()[1].content.find(std::to_wstring(expected.orphan_count()) +
                                              L" Einträge bereinigt. Backup: " + backups.wstring()),
              std::wstring::npos)
        << test_support::utf8(fs::path(answerer.seen()[1].content));
    // A MySQL backup set: the report, the restore file and the record, no database copy.
    std::vector<std::string> extensions;
    // Only extensions are collected, because the file names differ from run to run.
    for (const auto& file : fs::directory_iterator(backups)) {
        extensions.push_back(file.path().extension().string());
    }
    // Sorted, since directory iteration order is unspecified.
    std::sort(extensions.begin(), extensions.end());
    EXPECT_EQ(extensions, (std::vector<std::string>{".json", ".rows", ".sql"}));
    // The refreshing scan went to the server again: nothing orphaned any more.
    EXPECT_EQ(scan().orphan_count(), 0U);
    EXPECT_EQ(status(), L"3 Bibliotheken, 3 Tracks, 0 verwaiste Einträge");
    // Once nothing is orphaned, Clean is disabled, and Scan is enabled again after the command.
    EXPECT_FALSE(IsWindowEnabled(control(id_clean)));
    EXPECT_TRUE(IsWindowEnabled(control(id_scan)));
}

}  // namespace
