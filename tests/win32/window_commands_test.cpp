// The Windows window with its command flow, as a user drives it: real controls, real boxes,
// a real SQLite file and a backup set under LOCALAPPDATA.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/cleaner_app.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"
#include "support/sqlite_fixture.h"
#include "win32/cleaner_window.h"
#include "win32/control_ids.h"
#include "win32/window_driver.h"

namespace {

using namespace library_cleaner;
using namespace library_cleaner::win32;
using namespace win32_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class WindowCommands : public ::testing::Test {
  protected:
    WindowCommands()
        : local("LOCALAPPDATA", test_support::utf8(home.path()).c_str()), flow(window) {
        window.set_events({[this] { flow._scan(); }, [this] { flow._clean(); },
                           [this] { flow._browse(); }, [this] { flow._switch_database(); },
                           [this] { flow._connection_changed(); },
                           [this] { flow._watch_language(); }});
        window.show(SW_SHOWNORMAL);
        test_support::make_library_database(database);
    }

    HWND control(int id) const { return GetDlgItem(window.handle(), id); }
    std::wstring status() const { return text_of(control(id_status)); }
    void type_path(const fs::path& path) {
        SetWindowTextW(control(id_sqlite_path), path.wstring().c_str());
    }
    void click(int id) { SendMessageW(control(id), BM_CLICK, 0, 0); }

    test_support::TempDir home;
    test_support::ScopedEnv local;
    fs::path database = home / "Jürgen Лебедь" / "tracks.db";
    CleanerWindow window;
    app::CleanerApp flow;

  private:
    static fs::path make_folder(const fs::path& folder) {
        fs::create_directories(folder);
        return folder;
    }
    fs::path folder_ = make_folder(home / "Jürgen Лебедь");
};

ScanResult scan_of(const fs::path& database) {
    SQLiteDatabase connection(database, true);
    const DatabaseScope scope(connection);
    return scan_libraries(connection);
}

TEST_F(WindowCommands, StartsInGermanAndSwitchesLanguageAtTheNextCheck) {
    EXPECT_EQ(text_of(window.handle()), L"Sonavelt Library Cleaner v1.0.0");
    EXPECT_EQ(text_of(control(id_scan)), L"Bibliotheken scannen");
    EXPECT_EQ(status(), L"Bereit – Scan-Modus, es wird nichts gelöscht.");
    EXPECT_FALSE(IsWindowEnabled(control(id_clean)));
    EXPECT_TRUE(IsWindowVisible(control(id_sqlite_path)));

    SendMessageW(control(id_language), CB_SETCURSEL, 3, 0);
    EXPECT_TRUE(pump_until(
        window.handle(),
        [&] { return status() != L"Bereit – Scan-Modus, es wird nichts gelöscht."; }, 2s));
    EXPECT_EQ(status(), L"Готово – режим на сканиране, нищо няма да бъде изтрито.");
    EXPECT_EQ(text_of(control(id_connection_frame)), L"База данни");

    // The boxes speak it too, with the toolkit's words: a scan of no file fails.
    BoxAnswerer answerer([](const Box& box) { press(box, L"Добре"); });
    click(id_scan);
    ASSERT_EQ(answerer.seen().size(), 1U);
    EXPECT_EQ(answerer.seen()[0].title, L"Грешка");
    EXPECT_EQ(answerer.seen()[0].buttons, std::vector<std::wstring>{L"Добре"});
}

TEST_F(WindowCommands, ScanShowsTheTreeAndCleanWithYesWritesTheBackupSet) {
    const ScanResult expected = scan_of(database);
    ASSERT_GT(expected.orphan_count(), 0U);
    type_path(database);
    // Enter in the path field scans.
    PostMessageW(control(id_sqlite_path), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(pump_until(window.handle(), [&] { return row_count(control(id_results)) > 0; }));
    EXPECT_EQ(row_count(control(id_results)), 3);
    EXPECT_EQ(cell(control(id_results), 2, 1), L"Ärger");
    EXPECT_EQ(status(), L"3 Bibliotheken, 3 Tracks, " + std::to_wstring(expected.orphan_count()) +
                            L" verwaiste Einträge");
    EXPECT_TRUE(IsWindowEnabled(control(id_clean)));
    EXPECT_TRUE(IsWindowEnabled(control(id_scan)));
    EXPECT_FALSE(IsWindowVisible(control(id_progress)));

    BoxAnswerer answerer(
        [](const Box& box) { press(box, box.buttons.size() == 2 ? L"&Ja" : L"OK"); });
    click(id_clean);
    ASSERT_EQ(answerer.seen().size(), 2U);
    EXPECT_EQ(answerer.seen()[0].title, L"Bereinigung bestätigen");
    EXPECT_EQ(answerer.seen()[0].default_button, L"&Nein");
    const fs::path backups = home / "Sonavelt Library Cleaner" / "backups";
    EXPECT_NE(answerer.seen()[1].content.find(std::to_wstring(expected.orphan_count()) +
                                              L" Einträge bereinigt. Backup: " + backups.wstring()),
              std::wstring::npos)
        << answerer.seen()[1].content;
    int copies = 0;
    for (const auto& file : fs::directory_iterator(backups)) {
        const fs::path extension = file.path().extension();
        copies += extension == ".db" || extension == ".json" || extension == ".sql" ||
                  extension == ".rows";
    }
    EXPECT_EQ(copies, 4);
    // The refreshing scan: nothing orphaned any more, Clean disabled.
    EXPECT_EQ(scan_of(database).orphan_count(), 0U);
    EXPECT_EQ(status(), L"3 Bibliotheken, 3 Tracks, 0 verwaiste Einträge");
    EXPECT_FALSE(IsWindowEnabled(control(id_clean)));
    EXPECT_TRUE(IsWindowEnabled(control(id_scan)));
}

TEST_F(WindowCommands, FailedScanPutsTheMessageInTheStatusLineAndTheBox) {
    type_path(home / "missing.db");
    std::wstring status_when_box_opened;
    BoxAnswerer answerer([&](const Box& box) {
        status_when_box_opened = status();
        press(box, L"OK");
    });
    click(id_scan);
    ASSERT_EQ(answerer.seen().size(), 1U);
    EXPECT_EQ(answerer.seen()[0].title, L"Fehler");
    EXPECT_NE(status_when_box_opened.find(L"SQLite database not found: "), std::wstring::npos)
        << status_when_box_opened;
    EXPECT_EQ(status(), status_when_box_opened);
    EXPECT_TRUE(IsWindowEnabled(control(id_scan)));
    EXPECT_EQ(row_count(control(id_results)), 0);
}

TEST_F(WindowCommands, AnsweringNoOrEscChangesNothing) {
    type_path(database);
    click(id_scan);
    const std::string before = test_support::dump_tables(database);
    for (bool escape : {false, true}) {
        BoxAnswerer answerer([&](const Box& box) {
            if (escape) {
                press_key(box, VK_ESCAPE);
            } else {
                press(box, L"&Nein");
            }
        });
        click(id_clean);
        EXPECT_EQ(answerer.seen().size(), 1U);
        EXPECT_TRUE(IsWindowEnabled(control(id_clean)));
    }
    EXPECT_EQ(test_support::dump_tables(database), before);
    EXPECT_FALSE(fs::exists(home / "Sonavelt Library Cleaner"));
}

}  // namespace
