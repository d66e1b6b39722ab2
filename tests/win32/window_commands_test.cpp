// The Windows window with its command flow, as a user drives it: real controls, real boxes,
// a real SQLite file and a backup set under LOCALAPPDATA.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/cleaner_app.h"
#include "library_cleaner/backup_sets.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/size_text.h"
#include "library_cleaner/sqlite_database.h"
#include "support/sqlite_fixture.h"
#include "win32/backup_set_dialog.h"
#include "win32/cleaner_window.h"
#include "win32/control_ids.h"
#include "win32/wide_text.h"
#include "win32/window_driver.h"

namespace {

using namespace library_cleaner;
using namespace library_cleaner::win32;
using namespace win32_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Members are built in declaration order. home and local come first, so LOCALAPPDATA already
// points into the temp folder when the window and the flow are built, and backup sets land under
// home. folder_ is built before the constructor body, so make_library_database finds its folder.
class WindowCommands : public ::testing::Test {
  protected:
    // flow takes window as a constructor argument, and it is valid only because window is declared
    // before flow.
    WindowCommands()
        : local("LOCALAPPDATA", test_support::utf8(home.path()).c_str()), flow(window) {
        // Routes the window's commands into the flow's handlers, so a simulated click runs the
        // same code a user's click would.
        window.set_events({[this] { flow._scan(); }, [this] { flow._clean(); },
                           [this] { flow._browse(); }, [this] { flow._switch_database(); },
                           [this] { flow._connection_changed(); },
                           [this] { flow._watch_language(); }, [this] { flow._restore(); }});
        window.show(SW_SHOWNORMAL);
        // The database is made after the window is shown, so every test starts from the same
        // fixture file.
        test_support::make_library_database(database);
    }

    // Controls are looked up by their id under the main window on every call, so the helpers
    // always see the live control.
    HWND control(int id) const { return GetDlgItem(window.handle(), id); }
    std::wstring status() const { return text_of(control(id_status)); }
    void type_path(const fs::path& path) {
        SetWindowTextW(control(id_sqlite_path), path.wstring().c_str());
    }
    // BM_CLICK is sent, so the command and any modal box it opens run to their end before click
    // returns.
    void click(int id) { SendMessageW(control(id), BM_CLICK, 0, 0); }

    test_support::TempDir home;
    test_support::ScopedEnv local;
    // The folder name holds non-ASCII letters, so every path the window shows or opens must keep
    // its Unicode form.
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

// Scans through a separate connection of the test's own, independent of the window, to learn what
// the file really holds.
ScanResult scan_of(const fs::path& database) {
    SQLiteDatabase connection(database, true);
    const DatabaseScope scope(connection);
    return scan_libraries(connection);
}

// Every text the status line is given, in order, as the control receives it.
class StatusTexts {
  public:
    // Subclass id 1 carries this object's pointer as reference data, so the object must not move
    // or be copied while the subclass is installed.
    explicit StatusTexts(HWND line) : line_(line) {
        SetWindowSubclass(line_, &record, 1, reinterpret_cast<DWORD_PTR>(this));
    }
    ~StatusTexts() { RemoveWindowSubclass(line_, &record, 1); }
    StatusTexts(const StatusTexts&) = delete;
    StatusTexts& operator=(const StatusTexts&) = delete;

    std::vector<std::wstring> told;
    // Runs for each text, after it is noted.
    std::function<void(const std::wstring&)> on_text = [](const std::wstring&) {};

  private:
    // For WM_SETTEXT, lparam is the new text. It is recorded and on_text runs before
    // DefSubclassProc, so texts replaced within a single handler are still caught, and the control
    // still shows the earlier text while on_text runs.
    static LRESULT CALLBACK record(HWND line, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                   DWORD_PTR self) {
        if (message == WM_SETTEXT) {
            auto& texts = *reinterpret_cast<StatusTexts*>(self);
            texts.told.emplace_back(reinterpret_cast<const wchar_t*>(lparam));
            texts.on_text(texts.told.back());
        }
        return DefSubclassProc(line, message, wparam, lparam);
    }
    HWND line_;
};

TEST_F(WindowCommands, StartsInGermanAndSwitchesLanguageAtTheNextCheck) {
    EXPECT_EQ(text_of(window.handle()), L"Sonavelt Library Cleaner v1.0.0");
    EXPECT_EQ(text_of(control(id_scan)), L"Bibliotheken scannen");
    EXPECT_EQ(status(), L"Bereit – Scan-Modus, es wird nichts gelöscht.");
    EXPECT_FALSE(IsWindowEnabled(control(id_clean)));
    EXPECT_TRUE(IsWindowVisible(control(id_sqlite_path)));

    // CB_SETCURSEL sends no selection notification to the parent, so the window notices the new
    // language only at its own check; the test therefore pumps messages for up to two seconds.
    SendMessageW(control(id_language), CB_SETCURSEL, 3, 0);
    EXPECT_TRUE(pump_until(
        window.handle(),
        [&] { return status() != L"Bereit – Scan-Modus, es wird nichts gelöscht."; }, 2s));
    EXPECT_EQ(status(), L"Готово – режим на сканиране, нищо няма да бъде изтрито.");
    EXPECT_EQ(text_of(control(id_connection_frame)), L"База данни");

    // The boxes speak it too, with the toolkit's words: a scan of no file fails.
    BoxAnswerer answerer([](const Box& box) { press(box, L"Добре"); });
    // The box opens inside this click's modal loop. BoxAnswerer's thread timer fires in that loop,
    // records the box and presses the given button.
    click(id_scan);
    ASSERT_EQ(answerer.seen().size(), 1U);
    EXPECT_EQ(answerer.seen()[0].title, L"Грешка");
    EXPECT_EQ(answerer.seen()[0].buttons, std::vector<std::wstring>{L"Добре"});
}

TEST_F(WindowCommands, ScanShowsTheTreeAndCleanWithYesWritesTheBackupSet) {
    // The fixture's three orphaned entries.
    ASSERT_EQ(scan_of(database).orphan_count(), 3U);
    type_path(database);
    // Enter in the path field scans.
    PostMessageW(control(id_sqlite_path), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(pump_until(window.handle(), [&] { return row_count(control(id_results)) > 0; }));
    EXPECT_EQ(row_count(control(id_results)), 3);
    // Row 2, column 1 is the third library's name, shown with its non-ASCII letter intact.
    EXPECT_EQ(cell(control(id_results), 2, 1), L"Ärger");
    EXPECT_EQ(status(), L"3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge");
    EXPECT_TRUE(IsWindowEnabled(control(id_clean)));
    EXPECT_TRUE(IsWindowEnabled(control(id_scan)));
    EXPECT_FALSE(IsWindowVisible(control(id_progress)));

    // The two-button box is the confirmation question and gets Yes; every other box, here the
    // result notice, gets OK.
    BoxAnswerer answerer(
        [](const Box& box) { press(box, box.buttons.size() == 2 ? L"&Ja" : L"OK"); });
    click(id_clean);
    ASSERT_EQ(answerer.seen().size(), 2U);
    EXPECT_EQ(answerer.seen()[0].title, L"Bereinigung bestätigen");
    EXPECT_EQ(answerer.seen()[0].default_button, L"&Nein");
    // Backups go below LOCALAPPDATA, which the fixture set to the temp folder.
    const fs::path backups = home / "Sonavelt Library Cleaner" / "backups";
    EXPECT_NE(
        answerer.seen()[1].content.find(L"3 Einträge bereinigt. Backup: " + backups.wstring()),
        std::wstring::npos)
        << answerer.seen()[1].content;
    // Each file whose extension is one of the four adds one, since a bool adds as 0 or 1.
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

TEST_F(WindowCommands, ACleanupAfterALanguageSwitchSaysWhatItDoesNotThatItOnlyScans) {
    type_path(database);
    click(id_scan);
    SendMessageW(control(id_language), CB_SETCURSEL, 2, 0);
    const std::wstring ready = L"Gereed – scanmodus, er wordt niets verwijderd.";
    ASSERT_TRUE(pump_until(window.handle(), [&] { return status() == ready; }));
    // Built only after the language switch, so it records the cleanup's status texts alone.
    const StatusTexts line(control(id_status));
    BoxAnswerer answerer(
        [](const Box& box) { press(box, box.buttons.size() == 2 ? L"&Ja" : L"OK"); });

    click(id_clean);

    ASSERT_EQ(answerer.seen().size(), 2U);
    const std::wstring cleaned = L"3 items opgeschoond. Back-up: " +
                                 (home / "Sonavelt Library Cleaner" / "backups").wstring();
    // Every intermediate step is listed, so a step reported in the wrong language or out of order
    // fails the test.
    EXPECT_EQ(line.told, (std::vector<std::wstring>{
                             L"Verweesde items worden opnieuw gecontroleerd …",
                             L"Back-up wordt geschreven …",
                             L"3 verweesde items worden verwijderd …",
                             L"Wijzigingen worden opgeslagen …",
                             cleaned,
                             L"Bibliotheken worden gecontroleerd …",
                             L"3 bibliotheken, 3 tracks, 0 verweesde items",
                         }));
}

TEST_F(WindowCommands, WhileAnotherProgramHoldsTheDatabaseTheStatusLineSaysSoInBulgarian) {
    SendMessageW(control(id_language), CB_SETCURSEL, 3, 0);
    ASSERT_TRUE(pump_until(window.handle(), [&] {
        return status() == L"Готово – режим на сканиране, нищо няма да бъде изтрито.";
    }));
    type_path(database);
    const std::wstring waiting = L"Друга програма използва базата данни в момента; изчакване …";
    // The lock is held in an optional so that on_text can release it from inside the status
    // callback. When the waiting text appears, the holding connection closes and the retry
    // succeeds, which is why the scanning text shows twice.
    std::optional<test_support::HeldLock> lock(database);
    StatusTexts line(control(id_status));
    line.on_text = [&](const std::wstring& text) {
        if (text == waiting) lock.reset();
    };

    click(id_scan);

    EXPECT_EQ(line.told, (std::vector<std::wstring>{L"Проверка на библиотеките …", waiting,
                                                    L"Проверка на библиотеките …",
                                                    L"3 библиотеки, 3 песни, 3 осиротели записа"}));
    EXPECT_EQ(row_count(control(id_results)), 3);
}

TEST_F(WindowCommands, ANonDatabaseIsNamedWithWhatToDoInBulgarian) {
    const fs::path passwd = home / "passwd";
    // A text file gives the SQLite driver an error that is not "file does not exist", so the
    // message has to say it is no database; the driver's own text follows in brackets.
    test_support::write_file(passwd, "root:x:0:0:root:/root:/bin/bash\n");
    SendMessageW(control(id_language), CB_SETCURSEL, 3, 0);
    ASSERT_TRUE(pump_until(window.handle(), [&] {
        return status() == L"Готово – режим на сканиране, нищо няма да бъде изтрито.";
    }));
    type_path(passwd);
    BoxAnswerer answerer([](const Box& box) { press(box, L"Добре"); });
    click(id_scan);
    const std::wstring told = passwd.wstring() +
                              L" не е SQLite база данни. Изберете файла на базата данни на "
                              L"библиотеката на Sonavelt. (file is not a database)";
    ASSERT_EQ(answerer.seen().size(), 1U);
    EXPECT_EQ(answerer.seen()[0].title, L"Грешка");
    EXPECT_EQ(answerer.seen()[0].content, told);
    EXPECT_EQ(status(), told);
}

TEST_F(WindowCommands, FailedScanPutsTheMessageInTheStatusLineAndTheBox) {
    type_path(home / "missing.db");
    std::wstring status_when_box_opened;
    // The status is read inside the answer, which proves the status line was set before the box
    // appeared.
    BoxAnswerer answerer([&](const Box& box) {
        status_when_box_opened = status();
        press(box, L"OK");
    });
    click(id_scan);
    ASSERT_EQ(answerer.seen().size(), 1U);
    EXPECT_EQ(answerer.seen()[0].title, L"Fehler");
    EXPECT_NE(status_when_box_opened.find(L"Die Datei " + (home / "missing.db").wstring() +
                                          L" gibt es nicht."),
              std::wstring::npos)
        << status_when_box_opened;
    EXPECT_EQ(status(), status_when_box_opened);
    EXPECT_TRUE(IsWindowEnabled(control(id_scan)));
    EXPECT_EQ(row_count(control(id_results)), 0);
}

TEST_F(WindowCommands, AnotherDatabaseNamedEmptiesTheListAlsoWhenItsScanFails) {
    const fs::path not_a_database = home / "passwd";
    test_support::write_file(not_a_database, "root:x:0:0:root:/root:/bin/bash\n");
    type_path(database);
    click(id_scan);
    ASSERT_EQ(row_count(control(id_results)), 3);

    // The edit control's change notification comes within SetWindowTextW, so the list is already
    // empty when the check runs without pumping.
    type_path(not_a_database);
    EXPECT_EQ(row_count(control(id_results)), 0);
    EXPECT_EQ(status(), L"Bereit – Scan-Modus, es wird nichts gelöscht.");
    BoxAnswerer answerer([](const Box& box) { press(box, L"OK"); });
    click(id_scan);
    ASSERT_EQ(answerer.seen().size(), 1U);
    EXPECT_EQ(row_count(control(id_results)), 0);
    EXPECT_FALSE(IsWindowEnabled(control(id_clean)));

    // MySQL chosen and SQLite again: the list waits for a scan of what the row names.
    type_path(database);
    click(id_scan);
    ASSERT_EQ(row_count(control(id_results)), 3);
    // Switching the connection kind empties the list, and switching back does not bring it back
    // until the next scan.
    click(id_mysql_kind);
    EXPECT_EQ(row_count(control(id_results)), 0);
    click(id_sqlite_kind);
    EXPECT_EQ(row_count(control(id_results)), 0);
    click(id_scan);
    EXPECT_EQ(row_count(control(id_results)), 3);
}

TEST_F(WindowCommands, AnsweringNoOrEscChangesNothing) {
    type_path(database);
    click(id_scan);
    const std::string before = test_support::dump_tables(database);
    // One round answers No and one presses Escape. Each gives exactly one box, because no notice
    // follows a refusal.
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
    // The tables are unchanged and no application folder exists under home, so nothing was backed
    // up or written before the answer.
    EXPECT_EQ(test_support::dump_tables(database), before);
    EXPECT_FALSE(fs::exists(home / "Sonavelt Library Cleaner"));
}

TEST_F(WindowCommands, RestorePutsTheCleanedEntriesBackAndScansAgain) {
    const std::string before = test_support::dump_tables(database);
    type_path(database);
    click(id_scan);
    {
        BoxAnswerer answerer(
            [](const Box& box) { press(box, box.buttons.size() == 2 ? L"&Ja" : L"OK"); });
        click(id_clean);
        ASSERT_EQ(answerer.seen().size(), 2U);
    }
    ASSERT_NE(test_support::dump_tables(database), before);
    EXPECT_TRUE(IsWindowEnabled(control(id_restore)));

    std::vector<std::vector<std::wstring>> rows;
    bool restore_enabled_while_asked = true;
    BoxAnswerer answerer([&](const Box& box) {
        // The restore dialog is recognized by its four buttons. Columns 1 and 3 of its list give
        // the entry count and the library names.
        if (box.buttons.size() == 4) {
            const HWND sets = GetDlgItem(box.window, id_set_list);
            for (int row = 0; row < row_count(sets); ++row) {
                rows.push_back({cell(sets, row, 1), cell(sets, row, 3)});
            }
            press(box, L"Wiederherstellen");
        } else if (box.buttons.size() == 2) {
            press(box, L"&Ja");
        } else {
            // This runs at the final notice; the restore button must still be disabled there,
            // because the restore holds the window until the notice closes.
            restore_enabled_while_asked = IsWindowEnabled(control(id_restore)) != FALSE;
            press(box, L"OK");
        }
    });
    click(id_restore);

    ASSERT_EQ(answerer.seen().size(), 3U);
    EXPECT_EQ(answerer.seen()[0].title, L"Backup wiederherstellen");
    // The one set holds the three entries of the first cleanup, from libraries 1 and 3 and none
    // from library 2.
    EXPECT_EQ(rows, (std::vector<std::vector<std::wstring>>{{L"3", L"Rock, Ärger"}}));
    EXPECT_EQ(answerer.seen()[1].default_button, L"&Nein");
    EXPECT_NE(answerer.seen()[1].content.find(L"3 Einträge der Bereinigung vom "),
              std::wstring::npos)
        << answerer.seen()[1].content;
    EXPECT_EQ(answerer.seen()[2].content,
              L"3 Einträge wiederhergestellt. 0 waren schon vorhanden und bleiben unverändert.");
    // The information comes while the restore still holds the window.
    EXPECT_FALSE(restore_enabled_while_asked);
    // The restore puts back exactly the removed rows, so the dump equals the one taken before the
    // cleanup.
    EXPECT_EQ(test_support::dump_tables(database), before);
    // The refreshing scan finds the entries orphaned again.
    EXPECT_EQ(status(), L"3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge");
    EXPECT_EQ(row_count(control(id_results)), 3);
    EXPECT_TRUE(IsWindowEnabled(control(id_clean)));
    EXPECT_TRUE(IsWindowEnabled(control(id_restore)));
    EXPECT_FALSE(IsWindowVisible(control(id_progress)));
}

// Delete… in the list, in Bulgarian: the question names the set's time and size with No the
// default, Yes removes that set's files and nothing else, and the list shows the rest.
TEST_F(WindowCommands, DeleteInTheListRemovesOnlyThatSetAfterAQuestion) {
    type_path(database);
    SendMessageW(control(id_language), CB_SETCURSEL, 3, 0);
    ASSERT_TRUE(pump_until(window.handle(),
                           [&] { return text_of(control(id_restore)) == L"Възстановяване…"; }));
    click(id_scan);
    // The first cleanup removes the three fixture orphans. The inserted row points at track 99,
    // which tracks2 lacks, so it makes one new orphan in library 2. The second cleanup removes it,
    // and the last insert leaves one more that nothing cleans.
    for (int cleanup = 0; cleanup < 2; ++cleanup) {
        BoxAnswerer answerer(
            [](const Box& box) { press(box, box.buttons.size() == 2 ? L"&Да" : L"Добре"); });
        click(id_clean);
        ASSERT_EQ(answerer.seen().size(), 2U);
        test_support::run_sql(database, "INSERT INTO library_2 VALUES (9, 99, 'later.mp3');");
        click(id_scan);
    }
    const fs::path backups = home / "Sonavelt Library Cleaner" / "backups";
    // The expected rows below show sets[0] as the later one-entry set and sets[1] as the first
    // three-entry set.
    const std::vector<BackupSetSummary> sets = list_backup_sets(backups);
    ASSERT_EQ(sets.size(), 2U);
    // A file that belongs to no set must survive the deletion untouched.
    test_support::write_file(backups / "notes.txt", "mine");
    std::map<fs::path, std::string> expected;
    for (const auto& entry : fs::directory_iterator(backups)) {
        // A file belongs to the doomed set when its name contains that set's stamp; every other
        // file, with its content, is expected to remain.
        if (entry.path().filename().string().find(sets[1].stamp) == std::string::npos) {
            expected[entry.path()] = test_support::read_file(entry.path());
        }
    }
    const std::string database_before = test_support::dump_tables(database);

    std::vector<std::vector<std::vector<std::wstring>>> lists;
    BoxAnswerer answerer([&](const Box& box) {
        if (box.buttons.size() == 4) {
            const HWND list = GetDlgItem(box.window, id_set_list);
            std::vector<std::vector<std::wstring>> rows;
            for (int row = 0; row < row_count(list); ++row) {
                rows.push_back({cell(list, row, 1), cell(list, row, 2), cell(list, row, 3)});
            }
            lists.push_back(rows);
            // The dialog opens a second time after the deletion; that list is recorded and the
            // dialog cancelled, which ends the loop.
            if (lists.size() > 1) {
                press(box, L"Отказ");
                return;
            }
            // Selects row 1, the first cleanup's set, before pressing Delete.
            ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
            press(box, L"Изтриване…");
        } else {
            press(box, L"&Да");
        }
    });
    click(id_restore);

    const auto size = [](const BackupSetSummary& set) {
        return win32::widen(size_text("bg", set.size));
    };
    ASSERT_EQ(answerer.seen().size(), 3U);
    ASSERT_EQ(lists.size(), 2U);
    EXPECT_EQ(lists[0],
              (std::vector<std::vector<std::wstring>>{{L"1", size(sets[0]), L"Jazz"},
                                                      {L"3", size(sets[1]), L"Rock, Ärger"}}));
    EXPECT_EQ(lists[1], (std::vector<std::vector<std::wstring>>{{L"1", size(sets[0]), L"Jazz"}}));
    const Box& question = answerer.seen()[1];
    EXPECT_EQ(question.title, L"Изтриване на архив");
    EXPECT_EQ(question.default_button, L"&Не");
    const std::string stamp = sets[1].stamp;
    // Characters 0–3, 4–5 and 6–7 of the stamp become year, month and day, and 9–10, 11–12 and
    // 13–14 become hours, minutes and seconds, rearranged as day.month.year hours:minutes:seconds.
    const std::wstring date = win32::widen(stamp.substr(6, 2) + "." + stamp.substr(4, 2) + "." +
                                           stamp.substr(0, 4) + " " + stamp.substr(9, 2) + ":" +
                                           stamp.substr(11, 2) + ":" + stamp.substr(13, 2));
    std::wstring content = question.content;
    // Carriage returns are removed so the expected text can use plain \n line breaks.
    std::erase(content, L'\r');
    EXPECT_EQ(content, L"Архивът от почистването на " + date + L" (" + size(sets[1]) +
                           L") ще бъде изтрит; записите в него вече няма да могат да "
                           L"бъдат върнати.\n\nДа се изтрие ли?");
    std::map<fs::path, std::string> left;
    for (const auto& entry : fs::directory_iterator(backups)) {
        left[entry.path()] = test_support::read_file(entry.path());
    }
    EXPECT_EQ(left, expected);
    // Deleting a set touches only backup files, never the database.
    EXPECT_EQ(test_support::dump_tables(database), database_before);
}

TEST_F(WindowCommands, RestoreWithoutASetOfThisDatabaseSaysSoInTheWindowsLanguage) {
    // No cleanup has run, so the backups folder holds no set for this database.
    type_path(database);
    SendMessageW(control(id_language), CB_SETCURSEL, 3, 0);
    ASSERT_TRUE(pump_until(window.handle(),
                           [&] { return text_of(control(id_restore)) == L"Възстановяване…"; }));
    BoxAnswerer answerer([](const Box& box) { press(box, L"Добре"); });
    click(id_restore);
    ASSERT_EQ(answerer.seen().size(), 1U);
    const fs::path backups = home / "Sonavelt Library Cleaner" / "backups";
    EXPECT_EQ(answerer.seen()[0].title, L"Възстановяване от архив");
    EXPECT_EQ(answerer.seen()[0].content,
              L"В папката " + backups.wstring() + L" няма архив на тази база данни.");
}

}  // namespace
