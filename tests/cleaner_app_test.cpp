/*
 * Tests drive CleanerApp through a RecordingView, which writes each call the app makes on the
 * window into a log of strings, and compare slices of that log with expected call sequences. The
 * Flow fixture gives every test its own temporary folder, points LOCALAPPDATA into it so cleanups
 * write their backups there, and wraps the app in WatchedApp, which logs each connection it opens
 * and then runs a hook. Helpers drop progress reports, collapse them into phases and build the
 * expected calls of a scan, a restore or a list of backup sets. RestoreFlow adds real cleanups, so
 * the backup folder holds sets made by the app. The tests cover the start state, language
 * switches, scan, clean, restore and set deletion, failures and locks, and fields edited while a
 * command blocks the window.
 */
#include "app/cleaner_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library_cleaner/backup_sets.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/size_text.h"
#include "library_cleaner/sqlite_database.h"
#include "recording_view.h"
#include "support/sqlite_fixture.h"

namespace library_cleaner::app {
namespace {

namespace fs = std::filesystem;
using test_support::dump_tables;
using test_support::make_library_database;
using test_support::RecordingView;
using test_support::run_sql;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::utf8;
using test_support::write_file;
using Calls = std::vector<std::string>;

// The flow with the connections it opens written among the view's calls.
class WatchedApp final : public CleanerApp {
  public:
    // Passes the same view to the base and keeps its own reference to it, so _database can write
    // its notes into the log the tests read.
    explicit WatchedApp(RecordingView& view) : CleanerApp(view), view_(view) {}
    using CleanerApp::last_result;

  protected:
    // Notes the open before calling the base, so the "open …" entry comes ahead of anything the
    // base logs while it connects. If the base throws, the note is still logged but on_open never
    // runs and the exception leaves this method.
    std::unique_ptr<Database> _database(bool read_only) override {
        view_.note(read_only ? "open read-only" : "open for writing");
        std::unique_ptr<Database> database = CleanerApp::_database(read_only);
        // The hook runs once the connection exists and before the command uses it. Tests use it to
        // edit a field mid-command or to sample which buttons are enabled.
        on_open();
        return database;
    }

  public:
    // Runs while the command blocks the window, after its connection was built.
    std::function<void()> on_open = [] {};

  private:
    // A plain reference, so the view must outlive the app; Flow declares `view` before `app` for
    // this.
    RecordingView& view_;
};

// Takes the path by value, so make_preferred changes only the copy. It turns the separators into
// the platform's own before converting to UTF-8, which is how the app prints folders in its
// messages.
std::string native(fs::path path) {
    return utf8(path.make_preferred());
}

// One track, one library and one entry that points at that track. A scan therefore reports 1
// library, 1 track and 0 orphans, and Clean stays off.
void make_database_without_orphans(const fs::path& database) {
    run_sql(database, R"sql(
        CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
        CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
        INSERT INTO tracks2 VALUES (1);
        INSERT INTO libraries VALUES (5, 'Solo');
        CREATE TABLE library_5 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_5 VALUES (1, 1, 'a.mp3');
    )sql");
}

// The calls without the progress reports, and the phases those passed, each once.
Calls without_progress(const Calls& calls) {
    // Keeps the order of every call except the progress reports.
    Calls kept;
    for (const std::string& call : calls) {
        if (!call.starts_with("show_progress ")) kept.push_back(call);
    }
    return kept;
}

// Each phase name is the word right after the 14-character prefix "show_progress ". For
// "show_progress copy 2 5" it is "copy". Repeats in a row are merged, but a phase that comes back
// later is listed again, as with scan … scan around a cleanup. Without a second space, find
// returns npos and substr takes the rest of the string.
Calls phases_passed(const Calls& calls) {
    Calls phases;
    for (const std::string& call : calls) {
        if (!call.starts_with("show_progress ")) continue;
        const std::string phase = call.substr(14, call.find(' ', 14) - 14);
        if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    }
    return phases;
}

// The German summary a scan of make_library_database's library shows: three libraries, three
// tracks and three orphaned entries.
const std::string summary = "3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge";

// What a scan does from the press on, when it ends with `status`.
Calls scan_calls(const std::string& status, bool clean_enabled) {
    // The full call sequence of a scan: all three buttons off, the scanning status painted at
    // once, one read-only connection, the result handed to the view, the closing status, then the
    // buttons back on. Clean comes back on only when `clean_enabled` is set, that is, when the
    // scan found orphans.
    return {
        "set_enabled scan off",
        "set_enabled clean off",
        "set_enabled restore off",
        "set_status Bibliotheken werden geprüft \u2026",
        "paint_now",
        "begin_command 1",
        "open read-only",
        "show_result",
        "set_status " + status,
        "end_command",
        clean_enabled ? "set_enabled clean on" : "set_enabled clean off",
        "set_enabled scan on",
        "set_enabled restore on",
    };
}

// Which catalogue text each part of the window shows.
const std::vector<std::pair<Text, std::string_view>> catalogue_keys = {
    {Text::window_title, "title"},
    {Text::connection_frame, "database"},
    {Text::sqlite_file, "sqlite_file"},
    {Text::browse, "browse"},
    {Text::scan, "scan"},
    {Text::clean, "clean"},
    {Text::library_heading, "library"},
    {Text::entries_heading, "entries"},
    {Text::orphans_heading, "orphans"},
    {Text::restore, "restore"},
};

// ASSERT_NE inside this void helper ends only the helper, not the calling test. A missing text
// fails here without reading past the end of the map.
void expect_texts_of(const RecordingView& view, const std::string& language) {
    for (const auto& [part, key] : catalogue_keys) {
        const auto shown = view.texts.find(part);
        ASSERT_NE(shown, view.texts.end()) << key;
        EXPECT_EQ(shown->second, text(language, key)) << key;
    }
    // Besides the window texts, the language handed to the toolkit and the idle status must also
    // follow the selected language.
    EXPECT_EQ(view.toolkit_language, language);
    EXPECT_EQ(view.status, text(language, "ready"));
}

// A window with the flow, German, answering its boxes from the test's script.
class Flow : public ::testing::Test {
  protected:
    // Logs the press before dispatching it, so after_press can cut the log at that point. Every
    // name other than "scan" and "clean" goes to _restore.
    void press(const std::string& button) {
        view.note("press " + button);
        if (button == "scan") {
            app._scan();
        } else if (button == "clean") {
            app._clean();
        } else {
            app._restore();
        }
    }
    // The calls the view logged after this button's press note.
    Calls after_press(const std::string& button) const {
        return view.calls_after("press " + button);
    }
    // Does what typing into the SQLite field does: sets the field, then reports the change to the
    // app.
    void type_path(const fs::path& database) {
        view.fields.sqlite_path = utf8(database);
        app._connection_changed();
    }
    // Switches back to SQLite first if MySQL is selected, because typing a path alone would not
    // hide the MySQL row.
    void scan(const fs::path& database) {
        if (view.fields.mysql) {
            view.fields.mysql = false;
            app._switch_database();
        }
        type_path(database);
        press("scan");
    }
    // The folder under the redirected LOCALAPPDATA where the tests expect the app's backup sets to
    // appear.
    fs::path backup_folder() const {
        return temp / "local" / "Sonavelt Library Cleaner" / "backups";
    }

    // Members are built in order: the temporary folder, the variable that points into it, the
    // view, and last the app that holds a reference to the view.
    TempDir temp;
    // Backups of cleanups land in the test's own folder.
    ScopedEnv local{"LOCALAPPDATA", utf8(temp / "local").c_str()};
    RecordingView view;
    WatchedApp app{view};
};

// Builds its own view and a plain CleanerApp for each language, since the language must be set
// before the constructor applies the texts. Dutch shares the German text for Scan, so both are
// checked against the catalogue as well.
TEST(CleanerApp, StartsWithScanOnlyTheSQLiteRowAndEveryTextOfTheSelectedLanguage) {
    for (const auto& [language, scan] :
         std::vector<std::pair<std::string, std::string>>{{"de", "Bibliotheken scannen"},
                                                          {"en", "Scan libraries"},
                                                          {"nl", "Bibliotheken scannen"},
                                                          {"bg", "Сканиране на библиотеките"}}) {
        SCOPED_TRACE(language);
        RecordingView view;
        view.language = language;
        view.fields.mysql = false;
        CleanerApp app(view);
        EXPECT_EQ(view.texts[Text::scan], scan);
        expect_texts_of(view, language);
        EXPECT_TRUE(view.is_enabled(Command::scan));
        EXPECT_FALSE(view.is_enabled(Command::clean));
        EXPECT_TRUE(view.is_enabled(Command::restore));
        EXPECT_FALSE(view.mysql_row);
        // Checks the start state: Scan and Restore on, Clean off until a scan finds orphans, the
        // MySQL row hidden, a 200 ms language timer and no result shown.
        EXPECT_EQ(view.timer_ms, 200);
        EXPECT_EQ(view.result, nullptr);
        // The first check finds the texts already in the selected language.
        view.note("check");
        app._watch_language();
        EXPECT_EQ(view.calls_after("check"), Calls{"start_language_timer 200"});
    }
}

// Cycles through four languages and ends on German, the fixture's own. After each switch the scan
// already shown must stay: the same records object, Clean and Scan still on.
TEST_F(Flow, ALanguageSwitchAppliesEveryTextAtTheNextCheckAndKeepsTheScan) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    const std::shared_ptr<const ScanResult> shown = view.result;
    ASSERT_NE(shown, nullptr);
    for (const std::string language : {"en", "nl", "bg", "de"}) {
        SCOPED_TRACE(language);
        view.language = language;
        view.note("check");
        app._watch_language();
        expect_texts_of(view, language);
        // The timer is restarted as the last step of each check, after the texts were applied.
        EXPECT_EQ(view.calls.back(), "start_language_timer 200");
        EXPECT_TRUE(view.is_enabled(Command::clean));
        EXPECT_TRUE(view.is_enabled(Command::scan));
        EXPECT_EQ(view.result, shown);
        EXPECT_EQ(app.last_result, shown);

        // The same language again only waits for the next check.
        view.note("check");
        app._watch_language();
        EXPECT_EQ(view.calls_after("check"), Calls{"start_language_timer 200"});
    }
}

// Scans the orphaned library, then the clean one, then the orphaned one again. The third run
// checks that Clean comes back on after a scan that turned it off.
TEST_F(Flow, AScanShowsItsRecordsAndEnablesCleanOnlyWhenItFoundOrphans) {
    make_library_database(temp / "orphans.db");
    make_database_without_orphans(temp / "none.db");
    struct Case {
        fs::path database;
        std::string summary;
        bool clean;
    };
    for (const Case& c :
         {Case{temp / "orphans.db", summary, true},
          Case{temp / "none.db", "1 Bibliotheken, 1 Tracks, 0 verwaiste Einträge", false},
          Case{temp / "orphans.db", summary, true}}) {
        SCOPED_TRACE(c.database.string());
        scan(c.database);
        // Progress reports are compared apart, as a single phase, because how many a scan sends is
        // not fixed here.
        EXPECT_EQ(without_progress(after_press("scan")), scan_calls(c.summary, c.clean));
        EXPECT_EQ(phases_passed(after_press("scan")), Calls{"scan"});
        EXPECT_EQ(view.is_enabled(Command::clean), c.clean);
        ASSERT_NE(app.last_result, nullptr);
        // The view shows the flow's own records, not a copy.
        EXPECT_EQ(view.result, app.last_result);
    }
    // last_result comes from the last case, the orphaned library.
    EXPECT_EQ(app.last_result->orphan_count(), 3u);
}

// Three answers to the question: No, a box closed without an answer (an empty answer queue), and
// Yes. Each case gets its own database file because Yes changes it.
TEST_F(Flow, CleanAsksFirstAndOnlyYesDeletesThenShowsAFreshScan) {
    struct Case {
        const char* name;
        std::deque<bool> answers;
        bool deletes;
    };
    for (const Case& c :
         {Case{"no", {false}, false}, Case{"box closed", {}, false}, Case{"yes", {true}, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path database = temp / (std::string(c.name) + ".db");
        make_library_database(database);
        const std::string before = dump_tables(database);
        scan(database);
        // The answers are queued only after the scan, so the scan cannot use them up.
        view.answers = c.answers;

        press("clean");

        const std::string question =
            "ask_yes_no Bereinigung bestätigen: 3 verwaiste Einträge werden aus den Bibliotheken "
            "gelöscht.\n\nTracks und Musikdateien bleiben unverändert. Fortfahren?";
        // Without Yes, only the question is logged. The tables are untouched, no backup folder is
        // created, and Clean and the summary stay as the scan left them.
        if (!c.deletes) {
            EXPECT_EQ(after_press("clean"), Calls{question});
            EXPECT_EQ(dump_tables(database), before);
            EXPECT_FALSE(fs::exists(backup_folder()));
            EXPECT_TRUE(view.is_enabled(Command::clean));
            EXPECT_EQ(view.status, summary);
            continue;
        }
        // After Yes the cleanup first checks the orphans again on a writing connection, then
        // writes the backup, deletes the entries and commits, setting a status before each step.
        // The status with the backup folder and the information box come only after end_command.
        Calls expected = {
            question,
            "set_enabled scan off",
            "set_enabled clean off",
            "set_enabled restore off",
            "set_status Verwaiste Einträge werden erneut geprüft \u2026",
            "paint_now",
            "begin_command 5",
            "open for writing",
            "set_status Backup wird geschrieben \u2026",
            "paint_now",
            "set_status 3 verwaiste Einträge werden entfernt \u2026",
            "paint_now",
            "set_status Änderungen werden gespeichert \u2026",
            "paint_now",
            "end_command",
            "set_status 3 Einträge bereinigt. Backup: " + native(backup_folder()),
            "show_information Bereinigung bestätigen: 3 Einträge bereinigt. Backup: " +
                native(backup_folder()),
        };
        // A scan of the cleaned library follows: no orphans are left, so Clean goes off.
        const Calls rescan = scan_calls("3 Bibliotheken, 3 Tracks, 0 verwaiste Einträge", false);
        expected.insert(expected.end(), rescan.begin(), rescan.end());
        // After the nested scan has turned its buttons back on, the cleanup turns Scan and Restore
        // on once more.
        expected.push_back("set_enabled scan on");
        expected.push_back("set_enabled restore on");
        const Calls calls = after_press("clean");
        EXPECT_EQ(without_progress(calls), expected);
        // The phases give the order of the whole run: scan, copy, report, deletions, commit, then
        // the refreshing scan.
        EXPECT_EQ(phases_passed(calls),
                  (Calls{"scan", "copy", "report", "deletions", "commit", "scan"}));
        EXPECT_NE(dump_tables(database), before);
        // One cleanup leaves exactly four files in the backup folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(backup_folder()), fs::directory_iterator()),
                  4);
        EXPECT_EQ(app.last_result->orphan_count(), 0u);
        EXPECT_EQ(view.result, app.last_result);
        EXPECT_FALSE(view.is_enabled(Command::clean));
    }
}

// The status line's texts from the press on, each as often as it was set, and whether a progress
// report ever came while it showed `never`.
struct StatusRun {
    // Every status the line showed, in order, repeats included.
    Calls told;
    // Stays true until a progress report arrives while the line shows `never`.
    bool never_seen = true;
};

// Tracks the status last set, which starts out empty, so with `never` empty a progress report
// before any status would also clear the flag.
StatusRun status_run(const Calls& calls, const std::string& never) {
    StatusRun run;
    std::string status;
    for (const std::string& call : calls) {
        if (call.starts_with("set_status ")) {
            status = call.substr(11);
            run.told.push_back(status);
        }
        if (call.starts_with("show_progress ") && status == never) run.never_seen = false;
    }
    return run;
}

// The window switches to Dutch after the first scan, so the cleanup and the restore must phrase
// every status in Dutch, not in the German the test started with.
TEST_F(Flow, WhileACleanupOrARestoreRunsTheStatusLineSaysWhatItDoesInTheWindowsLanguage) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    // After a switch the line says the window only scans, until the next command.
    view.language = "nl";
    // Called directly, as the timer would call it; the status line then shows Dutch "ready".
    app._watch_language();
    const std::string ready = text("nl", "ready");
    ASSERT_EQ(view.status, ready);
    view.answers = {true};

    press("clean");

    const std::string cleaned = "3 items opgeschoond. Back-up: " + native(backup_folder());
    const Calls clean_calls = after_press("clean");
    const auto refresh = std::find(clean_calls.begin(), clean_calls.end(),
                                   "show_information Opschonen bevestigen: " + cleaned);
    ASSERT_NE(refresh, clean_calls.end());
    // Only the statuses up to the information box are compared, because the refreshing scan sets
    // more after it. never_seen shows that each step set its own status before it reported
    // progress, so no report came while "ready" was still on the line.
    const StatusRun cleanup = status_run(Calls(clean_calls.begin(), refresh), ready);
    EXPECT_EQ(cleanup.told, (Calls{"Verweesde items worden opnieuw gecontroleerd \u2026",
                                   "Back-up wordt geschreven \u2026",
                                   "3 verweesde items worden verwijderd \u2026",
                                   "Wijzigingen worden opgeslagen \u2026", cleaned}));
    EXPECT_TRUE(cleanup.never_seen);
    // The refreshing scan brings the summary back.
    EXPECT_EQ(view.status, "3 bibliotheken, 3 tracks, 0 verweesde items");

    // The list returns restore for the first set, and the question is answered Yes.
    view.set_choice = {BackupSetChoice::Action::restore, 0};
    view.answers = {true};
    app._translate();
    press("restore");
    const Calls restore_calls = after_press("restore");
    const std::string restored = "3 items teruggezet. 0 waren er al en zijn ongemoeid gelaten.";
    const auto told = std::find(restore_calls.begin(), restore_calls.end(),
                                "show_information Back-up terugzetten: " + restored);
    ASSERT_NE(told, restore_calls.end());
    const StatusRun restore = status_run(Calls(restore_calls.begin(), told), ready);
    EXPECT_EQ(restore.told, (Calls{"3 items worden teruggezet \u2026", restored}));
    EXPECT_TRUE(restore.never_seen);
    // The restore's own scan brings back the summary with the three entries orphaned again.
    EXPECT_EQ(view.status, "3 bibliotheken, 3 tracks, 3 verweesde items");
}

// Another program holds a lock on the database. The status hook drops that lock as soon as the
// line shows the waiting text, so the command's wait ends and it goes on. The cleanup case queues
// Yes; the scan never asks.
TEST_F(Flow, WhileAnotherProgramHoldsTheDatabaseTheStatusLineSaysSoUntilItLetsGo) {
    struct Case {
        std::string button;
        // What the line says again once the lock is gone.
        std::string working;
    };
    const std::string waiting = text("de", "status_waiting");
    for (const Case& c :
         {Case{"scan", text("de", "scanning")}, Case{"clean", text("de", "status_checking")}}) {
        SCOPED_TRACE(c.button);
        const fs::path database = temp / (c.button + ".db");
        make_library_database(database);
        scan(database);
        view.answers = {true};
        // Held in an optional so the hook can release the lock with reset.
        std::optional<test_support::HeldLock> lock(database);
        view.on_status = [&] {
            if (view.status == waiting) lock.reset();
        };

        press(c.button);

        // The hook holds `lock` by reference and `lock` dies at the end of this pass, so the hook
        // is replaced before then.
        view.on_status = [] {};
        const Calls told = status_run(after_press(c.button), "").told;
        const auto waited = std::find(told.begin(), told.end(), waiting);
        ASSERT_NE(waited, told.end());
        ASSERT_NE(waited + 1, told.end());
        // Right after the waiting text the line goes back to the text of the work that was
        // blocked.
        EXPECT_EQ(waited[1], c.working);
        EXPECT_FALSE(lock.has_value());
        // The waiting text is shown only once, even though the lock was held from the start of the
        // command.
        EXPECT_EQ(std::count(told.begin(), told.end(), waiting), 1);
        // The scan leaves the three orphans; the cleanup finished after the lock was gone and left
        // none.
        EXPECT_EQ(app.last_result->orphan_count(), c.button == "scan" ? 3u : 0u);
    }
}

// Runs once before any scan and once after a scan that found no orphans. In both runs the button
// is forced on, so the press reaches the command's own check.
TEST_F(Flow, CleanWithNothingToCleanOnlySaysSo) {
    make_database_without_orphans(temp / "none.db");
    for (bool scanned_first : {false, true}) {
        SCOPED_TRACE(scanned_first ? "nothing orphaned" : "no scan yet");
        if (scanned_first) scan(temp / "none.db");
        // The command checks for itself even when a view enables the button.
        view.enabled[Command::clean] = true;
        press("clean");
        // No question and no backup, only a box saying there is nothing to clean.
        EXPECT_EQ(after_press("clean"),
                  Calls{"show_information Bereinigung bestätigen: Keine verwaisten Einträge "
                        "vorhanden."});
        EXPECT_FALSE(fs::exists(backup_folder()));
    }
}

// The message when the backup folder cannot be made because the file `blocker` is in its way.
std::string blocked_folder_message(const fs::path& blocker) {
#ifdef _WIN32
    // There the core leaves making the folders to the standard library, whose words these are.
    try {
        fs::create_directories(blocker / "Sonavelt Library Cleaner" / "backups");
    } catch (const fs::filesystem_error& error) {
        return error.what();
    }
    return "no error";
#else
    return "filesystem error: not a folder: Not a directory [" + utf8(blocker) + "]";
#endif
}

// Each case first scans lib.db, so there is a shown result and a working Clean to compare against
// afterwards. The failure must appear in the status line before the error box opens, and the
// library must not change.
TEST_F(Flow, AFailureGoesToTheStatusLineOnScreenThenToTheErrorBoxAndShowsNoOtherDatabase) {
    make_library_database(temp / "lib.db");
    run_sql(temp / "other.db", "CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);");
    write_file(temp / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
    struct Case {
        const char* name;
        std::string button;
        std::function<void()> arrange;
        std::string message;  // empty: the blocked backup folder's
        // A failed scan leaves Clean as it was before it: enabled unless a field changed.
        bool clean_after;
        // The fields still name the database scanned, whose scan stays shown.
        bool same_database;
    };
    // Every case but the last fails the scan. The first moves the file away after the scan, so the
    // fields still name the scanned database. The others type a path or change the connection
    // first, which drops the shown scan.
    const std::vector<Case> cases = {
        {"file gone since the scan", "scan",
         [&] { fs::rename(temp / "lib.db", temp / "moved.db"); },
         "Die Datei " + utf8(temp / "lib.db") + " gibt es nicht. Bitte Pfad und Dateinamen prüfen.",
         true, true},
        {"missing file typed", "scan", [&] { type_path(temp / "missing.db"); },
         "Die Datei " + utf8(temp / "missing.db") +
             " gibt es nicht. Bitte Pfad und Dateinamen prüfen.",
         false, false},
        {"missing table", "scan", [&] { type_path(temp / "other.db"); },
         "Required Sonavelt table is missing: libraries", false, false},
        {"not a database", "scan", [&] { type_path(temp / "passwd"); },
         utf8(temp / "passwd") +
             " ist keine SQLite-Datenbank. Bitte die Datenbankdatei der Sonavelt-Bibliothek "
             "wählen. (file is not a database)",
         false, false},
        {"port that is no number", "scan",
         [&] {
             // The port contains a letter o, not a zero, so it cannot be read as a number.
             view.fields.mysql = true;
             view.fields.port = "33o6";
             app._switch_database();
         },
         "Port is not a whole number: \"33o6\"", false, false},
        {"backup folder cannot be made", "clean",
         [&] {
             // A plain file where the backup folder's parent should be, so no folder can be made
             // under it. Only the cleanup case writes a backup, so only it meets this.
             std::ofstream(temp / "blocker") << "a file where the folder should go";
             view.answers = {true};
         },
         "", false, true},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        // Puts the file back after the first case, so each later case starts from the same
        // library.
        if (fs::exists(temp / "moved.db")) fs::rename(temp / "moved.db", temp / "lib.db");
        scan(temp / "lib.db");
        const std::shared_ptr<const ScanResult> shown = app.last_result;
        const std::string before = dump_tables(temp / "lib.db");
        // LOCALAPPDATA points at `blocker` while each case runs.
        const ScopedEnv blocked("LOCALAPPDATA", utf8(temp / "blocker").c_str());
        failure.arrange();
        std::vector<std::string> status_at_box;
        // Records the status at each box, to show that the message was already on the line when
        // the error box opened.
        view.on_box = [&] { status_at_box.push_back(view.status); };

        press(failure.button);

        const Calls calls = without_progress(after_press(failure.button));
        const auto ended = std::find(calls.begin(), calls.end(), "end_command");
        ASSERT_NE(ended, calls.end());
        // end_command must be followed by at least three more calls, so the slice of three after
        // it stays inside the log.
        ASSERT_GE(calls.end() - ended, 4);
        const std::string message =
            failure.message.empty() ? blocked_folder_message(temp / "blocker") : failure.message;
        // After the command ends, the message is set, painted at once and then shown in the error
        // box with the German "error" prefix.
        EXPECT_EQ((Calls(ended + 1, ended + 4)),
                  (Calls{"set_status " + message, "paint_now", "show_error Fehler: " + message}));
        EXPECT_EQ(status_at_box.back(), message);
        EXPECT_EQ(view.status, message);
        // Where a field changed before the press, the failed scan drops the records shown.
        // Otherwise the records of the earlier scan stay in the flow and in the view.
        EXPECT_EQ(app.last_result, failure.same_database ? shown : nullptr);
        EXPECT_EQ(view.result, failure.same_database ? shown : nullptr);
        EXPECT_TRUE(view.is_enabled(Command::scan));
        EXPECT_EQ(view.is_enabled(Command::clean), failure.clean_after);
        // The library as it was, wherever it went.
        EXPECT_EQ(dump_tables(fs::exists(temp / "moved.db") ? temp / "moved.db" : temp / "lib.db"),
                  before);
        // The hook writes into a local vector of this pass, so it is cleared before that vector
        // goes away.
        view.on_box = [] {};
    }
}

// Each failure the user can fix is checked in German and Bulgarian. Both placeholders get the
// subject, so the key's own placeholder is filled whichever it uses. The engine's detail follows
// in parentheses.
TEST_F(Flow, AFailureTheUserCanMendSaysWhatHappenedToWhichFileAndWhatToDoInTheWindowsLanguage) {
    make_library_database(temp / "lib.db");
    write_file(temp / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
    fs::create_directory(temp / "Musik");
    struct Case {
        const char* name;
        std::string button;
        fs::path path;
        std::string key;
        std::string subject;
        // The engine's own words after the sentences; none where they would add nothing.
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"empty field", "scan", "", "failure_empty_path", "", ""},
        {"missing file", "scan", temp / "gone.db", "failure_missing_file", utf8(temp / "gone.db"),
         ""},
        {"missing folder", "scan", temp / "nowhere" / "lib.db", "failure_missing_folder",
         utf8(temp / "nowhere"), ""},
        {"a folder", "scan", temp / "Musik", "failure_not_a_file", utf8(temp / "Musik"), ""},
        {"not a database", "scan", temp / "passwd", "failure_not_a_database", utf8(temp / "passwd"),
         "file is not a database"},
        {"locked by another program", "scan", temp / "lib.db", "failure_locked",
         utf8(temp / "lib.db"), "database is locked"},
        {"locked during a cleanup", "clean", temp / "lib.db", "failure_locked",
         utf8(temp / "lib.db"), "database is locked"},
    };
    for (const Case& c : cases) {
        for (const std::string language : {"de", "bg"}) {
            // Each wait for the lock takes its whole time: the locked database once a language.
            if (c.key == "failure_locked" && (language == "de") != (c.button == "scan")) continue;
            SCOPED_TRACE(std::string(c.name) + " " + language);
            // Every pass starts from a scan of the good library, so the cleanup case has orphans
            // to clean and the language switch that follows starts from a known state.
            scan(temp / "lib.db");
            view.language = language;
            app._watch_language();
            std::optional<test_support::HeldLock> lock;
            // The lock is taken after that scan, so only the pressed command meets it.
            if (c.key == "failure_locked") lock.emplace(temp / "lib.db");
            if (c.button == "clean") {
                view.answers = {true};
            } else {
                // Scan cases type the failing path; the cleanup case keeps the scanned library and
                // confirms with Yes.
                type_path(c.path);
            }
            press(c.button);
            std::string told = text(language, c.key, {{"file", c.subject}, {"folder", c.subject}});
            if (!c.detail.empty()) told += " (" + c.detail + ")";
            EXPECT_EQ(view.status, told);
            const Calls calls = after_press(c.button);
            // The error box shows the same text as the status line, once, behind the translated
            // "error".
            EXPECT_EQ(std::count(calls.begin(), calls.end(),
                                 "show_error " + text(language, "error") + ": " + told),
                      1);
        }
    }
}

// Every edit to a connection field after a scan must take the records and Clean away at once,
// whichever way it is made: by typing, by picking, by switching to MySQL, or in any MySQL field.
TEST_F(Flow, AnyConnectionChangeAfterAScanDisablesCleanAndEmptiesTheTreeUntilTheNextScan) {
    make_library_database(temp / "a.db");
    make_library_database(temp / "b.db");
    const std::string a_before = dump_tables(temp / "a.db");
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"another file typed", [&] { type_path(temp / "b.db"); }},
        {"another file picked",
         [&] {
             view.chosen_file = utf8(temp / "b.db");
             app._browse();
         }},
        {"MySQL selected",
         [&] {
             view.fields.mysql = true;
             app._switch_database();
             EXPECT_TRUE(view.mysql_row);
         }},
        {"host",
         [&] {
             view.fields.host = "db.example";
             app._connection_changed();
         }},
        {"port",
         [&] {
             view.fields.port = "3307";
             app._connection_changed();
         }},
        {"database",
         [&] {
             view.fields.database = "other";
             app._connection_changed();
         }},
        {"user",
         [&] {
             view.fields.user = "admin";
             app._connection_changed();
         }},
        {"password",
         [&] {
             view.fields.password = "pw";
             app._connection_changed();
         }},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        scan(temp / "a.db");
        ASSERT_TRUE(view.is_enabled(Command::clean));
        const std::shared_ptr<const ScanResult> shown = view.result;

        view.note("change");
        change.change();
        EXPECT_FALSE(view.is_enabled(Command::clean));
        // Neither the tree nor the summary reads as the contents of the database now named.
        EXPECT_EQ(view.result, nullptr);
        EXPECT_EQ(app.last_result, nullptr);
        EXPECT_EQ(view.status, text("de", "ready"));
        // Once: later changes find nothing shown to take away.
        const Calls calls = view.calls_after("change");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "show_result"), 1);
        app._connection_changed();
        EXPECT_EQ(view.calls_after("change").size(), calls.size() + 1);
        view.answers = {true};
        // A press that reaches the flow anyway does nothing.
        press("clean");
        // With Clean turned off, even a queued Yes leads to no call at all.
        EXPECT_EQ(after_press("clean"), Calls{});
        EXPECT_EQ(dump_tables(temp / "a.db"), a_before);
    }
    // The last case left MySQL selected, so this scan also checks that going back to SQLite hides
    // the MySQL row and that a scan of the new file turns Clean on again.
    scan(temp / "b.db");
    EXPECT_FALSE(view.mysql_row);
    EXPECT_TRUE(view.is_enabled(Command::clean));
}

// The scan flag is turned off by hand with a valid path typed, so only the command's own check
// keeps it from running.
TEST_F(Flow, ADisabledScanDoesNothing) {
    make_library_database(temp / "lib.db");
    type_path(temp / "lib.db");
    view.enabled[Command::scan] = false;
    press("scan");
    EXPECT_EQ(after_press("scan"), Calls{});
}

// The steps run in order and build on each other. An empty field with no earlier pick opens the
// chooser with no folder. A typed path opens in that path's folder, a relative one in the current
// directory. An emptied field falls back to the folder of the file picked earlier.
TEST_F(Flow, TheFileChooserOpensWhereThePathIsOrWhereTheLastFileWasPicked) {
    const std::string filters = " SQLite database (*.db) All files (*.*)";
    const fs::path picked = temp / "Müsik" / "x.db";
    struct Step {
        const char* name;
        std::string typed;
        std::optional<std::string> chosen;
        std::string folder;
        std::string path_after;
    };
    const std::vector<Step> steps = {
        {"nothing typed or picked", "", std::nullopt, "", ""},
        {"a file picked", "", utf8(picked), "", utf8(picked)},
        {"a path typed", utf8(temp / "elsewhere" / "typed.db"), std::nullopt,
         native(temp / "elsewhere"), utf8(temp / "elsewhere" / "typed.db")},
        {"a relative path", "kept.db", std::nullopt, native(fs::current_path()), "kept.db"},
        {"the path emptied", "", std::nullopt, native(temp / "Müsik"), ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        view.fields.sqlite_path = step.typed;
        view.chosen_file = step.chosen;
        view.note("browse");
        app._browse();
        Calls expected = {"choose_file in \"" + step.folder + "\"" + filters};
        // Only a picked file writes the field, and like any connection change it turns Clean off.
        if (step.chosen) {
            expected.push_back("set_sqlite_path " + *step.chosen);
            expected.push_back("set_enabled clean off");
        }
        EXPECT_EQ(view.calls_after("browse"), expected);
        EXPECT_EQ(view.fields.sqlite_path, step.path_after);
    }
}

// The hook types another path while the scan's connection is already open. The result of the scan
// finishing after that must not be shown as the new file's contents.
TEST_F(Flow, AFieldChangedWhileACommandBlocksLeavesCleanWaitingForTheNextScan) {
    make_library_database(temp / "scanned.db");
    make_library_database(temp / "other.db");
    const std::string other_before = dump_tables(temp / "other.db");
    auto retype = [&] {
        view.fields.sqlite_path = utf8(temp / "other.db");
        app._connection_changed();
    };

    app.on_open = retype;
    scan(temp / "scanned.db");
    // Removed before the next scan, which has to succeed and turn Clean on.
    app.on_open = [] {};
    // The records are of the database scanned, not of the one the fields now name.
    EXPECT_EQ(app.last_result, nullptr);
    EXPECT_EQ(view.result, nullptr);
    EXPECT_EQ(view.status, text("de", "ready"));
    EXPECT_FALSE(view.is_enabled(Command::clean));
    EXPECT_TRUE(view.is_enabled(Command::scan));

    // The box asked about the scanned database; after Yes nothing is opened for the other one.
    scan(temp / "scanned.db");
    ASSERT_TRUE(view.is_enabled(Command::clean));
    view.answers = {true};
    // This time the path changes while the question box is open, after it asked about the scanned
    // library.
    view.on_box = retype;
    press("clean");
    const Calls calls = after_press("clean");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open for writing"), 0);
    EXPECT_EQ(dump_tables(temp / "other.db"), other_before);
    EXPECT_FALSE(fs::exists(backup_folder()));
    EXPECT_FALSE(view.is_enabled(Command::clean));
}

// How a box names the SQLite database at `database`.
std::string shown_name(const fs::path& database) {
    // Opens `database`, and while a DatabaseScope holds the connection, reads the name its origin
    // shows in boxes.
    SQLiteDatabase connection(database, true);
    const DatabaseScope scope(connection);
    return connection.origin().shown;
}

// The German date and time of a cleanup from its set's stamp "YYYYmmdd-HHMMSS-ffffff".
std::string german_time(const std::string& stamp) {
    // Takes day, month and year from positions 6, 4 and 0, skips the dash at position 8 and takes
    // hours, minutes and seconds from 9, 11 and 13. The microseconds after the second dash are
    // dropped.
    return stamp.substr(6, 2) + "." + stamp.substr(4, 2) + "." + stamp.substr(0, 4) + " " +
           stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

const std::string restore_title = "Backup wiederherstellen";
// A restore's look-up of the backup sets: the buttons go off and the window is painted, one
// read-only connection is opened, with no status of its own.
const Calls lookup_calls = {
    "set_enabled scan off",
    "set_enabled clean off",
    "set_enabled restore off",
    "paint_now",
    "begin_command 1",
    "open read-only",
    "end_command",
};

// The flow with a backup folder and sets made by real cleanups.
class RestoreFlow : public Flow {
  protected:
    // Scans `database` and cleans it with Yes; the set it writes lands in the backup folder.
    void clean(const fs::path& database) {
        // Asserts that the question used up the queued Yes, so the cleanup really ran. A failure
        // there ends only this helper.
        scan(database);
        view.answers = {true};
        press("clean");
        ASSERT_EQ(view.answers.size(), 0u);
    }
    // The sets of the backup folder, newest first.
    std::vector<BackupSetSummary> sets() const { return list_backup_sets(backup_folder()); }
    // The backup folder as the app prints it in its messages.
    std::string folder() const { return native(backup_folder()); }
    // The last question before a restore, with the number of entries, the time of the cleanup and
    // the name of the target database.
    std::string confirm(const BackupSetSummary& set, const fs::path& database,
                        const std::string& entries) const {
        return "ask_yes_no " + restore_title + ": " + entries + " Einträge der Bereinigung vom " +
               german_time(set.stamp) + " werden in " + shown_name(database) +
               " wiederhergestellt.\n\nVorhandene Einträge bleiben unverändert. Fortfahren?";
    }
    // What the flow does after the question: the restore and the scan.
    Calls restore_calls(const std::string& told, const std::string& summary, bool clean) const {
        // After the question: the buttons go off, one writing connection is opened for the
        // restore, and the result goes to the status and an information box. Then comes a full
        // scan ending with `summary`.
        Calls calls = {
            "set_enabled scan off",
            "set_enabled clean off",
            "set_enabled restore off",
            "set_status 3 Einträge werden wiederhergestellt \u2026",
            "paint_now",
            "begin_command 1",
            "open for writing",
            "end_command",
            "set_status " + told,
            "show_information " + restore_title + ": " + told,
        };
        const Calls rescan = scan_calls(summary, clean);
        calls.insert(calls.end(), rescan.begin(), rescan.end());
        return calls;
    }
    // The list of the sets of `database` as the recording view writes it down.
    std::string list_call(const fs::path& database, const std::vector<std::string>& rows,
                          std::size_t selected = 0) const {
        // The header names the database and the folder, then the four column titles. Each row is
        // written as " row", or as " *row" when it is selected, and the three action buttons close
        // the call.
        std::string call = "choose_backup_set " + restore_title + ": Backups von " +
                           shown_name(database) + " in " + folder() +
                           ": [Bereinigt am|Einträge|Größe|Bibliotheken]";
        for (std::size_t row = 0; row < rows.size(); ++row) {
            call += (row == selected ? " *" : " ") + rows[row];
        }
        return call + " [Wiederherstellen|Anderes Backup\u2026|Löschen\u2026]";
    }
    // A set's row: the cleanup's time, its entries, its size and its libraries.
    static std::string row(const BackupSetSummary& set, const std::string& entries,
                           const std::string& libraries) {
        // Formats the size with the same German size text the app uses.
        return german_time(set.stamp) + "|" + entries + "|" + size_text("de", set.size) + "|" +
               libraries;
    }
    // The calls after the last list of backup sets.
    Calls after_list() const {
        // Looks for the last list in the log. base() of the reverse iterator points just past that
        // call, so the slice starts right after it. With no list, base() is the start of the log
        // and every call is returned.
        const auto list = std::find_if(view.calls.rbegin(), view.calls.rend(), [](auto& call) {
            return call.starts_with("choose_backup_set ");
        });
        return {list.base(), view.calls.end()};
    }
};

// The hook samples Restore at every connection opened. Eight opens are expected, and Restore must
// be off at each while it is back on between the commands.
TEST_F(RestoreFlow, RestoreIsEnabledWheneverScanIsAndOffWhileAnyCommandRuns) {
    make_library_database(temp / "lib.db");
    EXPECT_TRUE(view.is_enabled(Command::restore));
    std::vector<bool> while_running;
    app.on_open = [&] { while_running.push_back(view.is_enabled(Command::restore)); };

    scan(temp / "lib.db");
    EXPECT_TRUE(view.is_enabled(Command::restore));
    clean(temp / "lib.db");
    EXPECT_TRUE(view.is_enabled(Command::restore));
    view.set_choice = {BackupSetChoice::Action::restore, 0};
    view.answers = {true};
    press("restore");
    EXPECT_TRUE(view.is_enabled(Command::restore));
    // A scan of a file that does not exist still counts as one of the eight opens.
    scan(temp / "missing.db");
    EXPECT_TRUE(view.is_enabled(Command::restore));
    // Scan; scan, cleanup and its scan; the look-up, restore and its scan; the failed scan.
    EXPECT_EQ(while_running, std::vector<bool>(8, false));

    // A press that reaches the flow while the button is disabled does nothing.
    view.enabled[Command::restore] = false;
    press("restore");
    EXPECT_EQ(after_press("restore"), Calls{});
}

// Three cleanups, newest first in `all`: all[0] from b.db, all[1] the second cleanup of a.db,
// which found the one entry left orphaned by deleting track 2, and all[2] the first cleanup of
// a.db. The list for a.db must show only all[1] and all[2].
TEST_F(RestoreFlow, TheListHoldsTheSetsOfThisDatabaseNewestFirstAndCancelChangesNothing) {
    make_library_database(temp / "a.db");
    make_library_database(temp / "b.db");
    clean(temp / "a.db");
    run_sql(temp / "a.db", "DELETE FROM tracks2 WHERE track_id = 2;");
    clean(temp / "a.db");
    clean(temp / "b.db");
    const std::vector<BackupSetSummary> all = sets();
    ASSERT_EQ(all.size(), 3u);
    const std::string a_after = dump_tables(temp / "a.db");
    // The older set as a cleanup leaves it when it is killed before its commit.
    write_file(unfinished_cleanup_path(backup_folder(), all[2].stamp), "");
    type_path(temp / "a.db");
    view.set_choice = {BackupSetChoice::Action::cancel, 0};

    press("restore");

    // Only Clean stays as it was: off, after the cleanup's scan found nothing.
    Calls expected = lookup_calls;
    // After the look-up, Scan and Restore come back on, Clean stays off, and the list with the two
    // sets of a.db is shown.
    expected.insert(expected.end(),
                    {"set_enabled clean off", "set_enabled scan on", "set_enabled restore on",
                     list_call(temp / "a.db", {row(all[1], "1", "Jazz"),
                                               row(all[2], "3 (Bereinigung nicht abgeschlossen)",
                                                   "Rock, Ärger")})});
    EXPECT_EQ(after_press("restore"), expected);
    EXPECT_EQ(dump_tables(temp / "a.db"), a_after);
    EXPECT_EQ(sets().size(), 3u);
}

// Delete… in the list asks, No the default, naming the set's time and size; Yes removes the
// set's files, nothing else, and the list shows again with what is left.
TEST_F(RestoreFlow, DeleteInTheListRemovesTheSetAfterAQuestionAndShowsTheRest) {
    make_library_database(temp / "a.db");
    make_library_database(temp / "b.db");
    clean(temp / "a.db");
    run_sql(temp / "a.db", "DELETE FROM tracks2 WHERE track_id = 2;");
    clean(temp / "a.db");
    clean(temp / "b.db");
    const std::vector<BackupSetSummary> all = sets();
    ASSERT_EQ(all.size(), 3u);
    // A file of the user's own in the backup folder, which no deletion may touch.
    write_file(backup_folder() / "notes.txt", "mine");
    const std::string a_after = dump_tables(temp / "a.db");
    // Snapshots every file of the backup folder with its contents, for comparing before and after.
    const auto files = [&] {
        std::map<fs::path, std::string> contents;
        for (const auto& entry : fs::directory_iterator(backup_folder())) {
            contents[entry.path()] = test_support::read_file(entry.path());
        }
        return contents;
    };
    const auto question = [&](const BackupSetSummary& set) {
        return "ask_yes_no Backup löschen: Das Backup der Bereinigung vom " +
               german_time(set.stamp) + " (" + size_text("de", set.size) +
               ") wird gelöscht; seine Einträge lassen sich danach nicht mehr "
               "wiederherstellen.\n\nLöschen?";
    };
    const std::string first_list =
        list_call(temp / "a.db", {row(all[1], "1", "Jazz"), row(all[2], "3", "Rock, Ärger")});
    type_path(temp / "a.db");

    // No (and a closed box, which is No): the list again, every file as it was.
    const std::map<fs::path, std::string> before = files();
    // Deletes the second row, all[2]. After No the list comes back with that row still selected.
    view.set_choices = {{BackupSetChoice::Action::remove, 1}};
    view.answers = {false};
    press("restore");
    Calls calls = view.calls_after(first_list);
    EXPECT_EQ(calls,
              (Calls{question(all[2]),
                     list_call(temp / "a.db",
                               {row(all[1], "1", "Jazz"), row(all[2], "3", "Rock, Ärger")}, 1)}));
    EXPECT_EQ(files(), before);

    // Yes: the older set of a.db goes, the list shows the one left, then Cancel.
    view.set_choices = {{BackupSetChoice::Action::remove, 1}};
    view.answers = {true};
    press("restore");
    calls = view.calls_after(first_list);
    EXPECT_EQ(calls,
              (Calls{question(all[2]), list_call(temp / "a.db", {row(all[1], "1", "Jazz")})}));
    std::map<fs::path, std::string> left = before;
    for (const auto& [path, content] : before) {
        // Expected after Yes: every file whose name holds the deleted set's stamp is gone, four
        // files in all, and nothing else changes.
        if (utf8(path.filename()).find(all[2].stamp) != std::string::npos) left.erase(path);
    }
    EXPECT_EQ(left.size(), before.size() - 4);
    EXPECT_EQ(files(), left);

    // Deleting the last set of a.db closes the list; b.db's set stays.
    view.set_choices = {{BackupSetChoice::Action::remove, 0}};
    view.answers = {true};
    press("restore");
    EXPECT_EQ(view.calls_after(list_call(temp / "a.db", {row(all[1], "1", "Jazz")})),
              (Calls{question(all[1])}));
    const std::vector<BackupSetSummary> rest = sets();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].stamp, all[0].stamp);
    EXPECT_TRUE(fs::exists(backup_folder() / "notes.txt"));
    EXPECT_EQ(dump_tables(temp / "a.db"), a_after);
}

// A directory named like a set file. The status reports it as skipped, and the real set beside it
// is still listed.
TEST_F(RestoreFlow, AFileTheListCannotReadIsNamedInTheStatusAndTheSetBesideItStaysListed) {
    make_library_database(temp / "a.db");
    clean(temp / "a.db");
    const BackupSetSummary set = sets().at(0);
    const fs::path odd = backup_folder() / "deleted-rows-20261216-120000-000001.rows";
    fs::create_directory(odd);
    type_path(temp / "a.db");
    view.set_choice = {BackupSetChoice::Action::cancel, 0};

    press("restore");

    EXPECT_EQ(view.status, native(odd) + " übersprungen: keine reguläre Datei");
    ASSERT_TRUE(view.set_list.has_value());
    EXPECT_EQ(view.set_list->rows.size(), 1u);
    EXPECT_EQ(view.set_list->rows.at(0).at(0), german_time(set.stamp));
}

// Three restores in a row from the one set. The first puts all three entries back, the second
// finds them all present, and the third puts back the two deleted again and leaves the one still
// there. Each time the tables end up as before the cleanup.
TEST_F(RestoreFlow, RestorePutsTheEntriesBackSaysHowManyAndScansAgain) {
    make_library_database(temp / "lib.db");
    const std::string before = dump_tables(temp / "lib.db");
    clean(temp / "lib.db");
    const BackupSetSummary set = sets().at(0);
    struct Case {
        const char* name;
        std::string arrange;
        std::string told;
    };
    const std::vector<Case> cases = {
        {"all of them", "",
         "3 Einträge wiederhergestellt. 0 waren schon vorhanden und bleiben unverändert."},
        {"the same set again", "",
         "Nichts wiederhergestellt: Alle 3 Einträge dieses Backups sind schon vorhanden."},
        {"two of them gone again",
         "DELETE FROM library_1 WHERE id = 2; DELETE FROM library_3 WHERE id = 7;",
         "2 Einträge wiederhergestellt. 1 waren schon vorhanden und bleiben unverändert."},
    };
    for (const Case& restore : cases) {
        SCOPED_TRACE(restore.name);
        if (!restore.arrange.empty()) run_sql(temp / "lib.db", restore.arrange);
        type_path(temp / "lib.db");
        view.set_choice = {BackupSetChoice::Action::restore, 0};
        view.answers = {true};

        press("restore");

        Calls expected = {confirm(set, temp / "lib.db", "3")};
        // The entries' tracks are still missing, so the scan after the restore shows three orphans
        // again and turns Clean on.
        const Calls restored = restore_calls(restore.told, summary, true);
        expected.insert(expected.end(), restored.begin(), restored.end());
        const Calls calls = after_list();
        EXPECT_EQ(without_progress(calls), expected);
        EXPECT_EQ(phases_passed(calls), (Calls{"restore", "scan"}));
        EXPECT_EQ(dump_tables(temp / "lib.db"), before);
        // The entries are orphaned again where their tracks are still gone.
        EXPECT_EQ(app.last_result->orphan_count(), 3u);
        EXPECT_TRUE(view.is_enabled(Command::clean));
    }
}

// No and an empty answer queue must both stop after the question, with the tables as the cleanup
// left them and Scan and Restore on again.
TEST_F(RestoreFlow, NoOrABoxClosedChangesNothing) {
    make_library_database(temp / "lib.db");
    clean(temp / "lib.db");
    const std::string after_cleanup = dump_tables(temp / "lib.db");
    const BackupSetSummary set = sets().at(0);
    for (const std::deque<bool>& answers : {std::deque<bool>{false}, std::deque<bool>{}}) {
        SCOPED_TRACE(answers.size());
        view.set_choice = {BackupSetChoice::Action::restore, 0};
        view.answers = answers;
        press("restore");
        EXPECT_EQ(after_list(), Calls{confirm(set, temp / "lib.db", "3")});
        EXPECT_EQ(dump_tables(temp / "lib.db"), after_cleanup);
        EXPECT_TRUE(view.is_enabled(Command::restore));
        EXPECT_TRUE(view.is_enabled(Command::scan));
    }
}

TEST_F(RestoreFlow, AFieldChangedWhileTheQuestionWasOpenRestoresNothing) {
    make_library_database(temp / "lib.db");
    make_library_database(temp / "other.db");
    clean(temp / "lib.db");
    const std::string after_cleanup = dump_tables(temp / "lib.db");
    const std::string other_before = dump_tables(temp / "other.db");
    view.set_choice = {BackupSetChoice::Action::restore, 0};
    view.answers = {true};
    // Acts only while a yes/no question is showing: it switches the path to another database
    // before the answer is read.
    view.on_box = [&] {
        if (!view.calls.back().starts_with("ask_yes_no ")) return;
        view.fields.sqlite_path = utf8(temp / "other.db");
        app._connection_changed();
    };
    press("restore");
    const Calls calls = after_press("restore");
    // No writing connection is opened, neither for the database asked about nor for the one the
    // field now names.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open for writing"), 0);
    EXPECT_EQ(dump_tables(temp / "lib.db"), after_cleanup);
    EXPECT_EQ(dump_tables(temp / "other.db"), other_before);
}

// Without sets of this database the box names the folder it searched. Once a set of another
// database exists, the app only asks whether to pick one; No ends it there.
TEST_F(RestoreFlow, WithoutASetOfThisDatabaseTheBoxNamesTheFolder) {
    make_library_database(temp / "lib.db");
    const std::string before = dump_tables(temp / "lib.db");
    const std::string no_sets = "show_information " + restore_title + ": Im Ordner " + folder() +
                                " liegt kein Backup dieser Datenbank.";
    type_path(temp / "lib.db");
    press("restore");
    Calls expected = lookup_calls;
    expected.insert(expected.end(), {"set_enabled clean off", "set_enabled scan on",
                                     "set_enabled restore on", no_sets});
    EXPECT_EQ(after_press("restore"), expected);

    // Sets of other databases are offered through the file chooser only, after a question.
    make_library_database(temp / "other.db");
    clean(temp / "other.db");
    type_path(temp / "lib.db");
    view.answers = {false};
    press("restore");
    const std::string offer = "ask_yes_no " + restore_title +
                              ": Dort liegen 1 Backups anderer Datenbanken oder unbekannter "
                              "Herkunft. Eines davon auswählen?";
    expected.back() = no_sets;
    expected.push_back(offer);
    EXPECT_EQ(after_press("restore"), expected);
    EXPECT_EQ(dump_tables(temp / "lib.db"), before);
}

// The library was moved after its cleanup, so its set now names another database and is reached
// only through the offer and the file chooser. Each case gives one more answer than the case
// before it, so its last prompt is one step further along.
TEST_F(RestoreFlow, ASetOfAMovedDatabaseGoesBackThroughTheFileChooserAfterTwoQuestions) {
    make_library_database(temp / "lib.db");
    const std::string before = dump_tables(temp / "lib.db");
    clean(temp / "lib.db");
    const BackupSetSummary set = sets().at(0);
    const std::string old_name = shown_name(temp / "lib.db");
    fs::rename(temp / "lib.db", temp / "moved.db");
    const std::string chooser = "choose_file in \"" + folder() +
                                "\" Wiederherstellungsdatei (deleted-rows-*.sql) Alle Dateien "
                                "(*.*)";
    const std::string origin_question =
        "ask_yes_no " + restore_title + ": Dieses Backup stammt von " + old_name + ", nicht von " +
        shown_name(temp / "moved.db") + ".\n\nSeine Einträge trotzdem in " +
        shown_name(temp / "moved.db") + " wiederherstellen?";
    view.chosen_file = utf8(backup_folder() / ("deleted-rows-" + set.stamp + ".sql"));

    // Each No, and a cancelled chooser, stops before anything is opened for writing.
    struct Case {
        const char* name;
        std::deque<bool> answers;
        bool chosen;
        std::size_t asked;
    };
    for (const Case& stop :
         {Case{"offer declined", {false}, true, 1}, Case{"chooser cancelled", {true}, false, 2},
          Case{"other database declined", {true, false}, true, 3},
          Case{"confirmation declined", {true, true, false}, true, 4}}) {
        SCOPED_TRACE(stop.name);
        type_path(temp / "moved.db");
        view.answers = stop.answers;
        // A chooser without a chosen file acts as Cancel; the file is set back at the end of the
        // pass.
        if (!stop.chosen) view.chosen_file.reset();
        press("restore");
        const Calls calls = after_press("restore");
        const Calls asked = {"ask_yes_no " + restore_title +
                                 ": Dort liegen 1 Backups anderer Datenbanken oder unbekannter "
                                 "Herkunft. Eines davon auswählen?",
                             chooser, origin_question, confirm(set, temp / "moved.db", "3")};
        // Compares the last `asked` calls with the first `asked` prompts, so each case must end at
        // the prompt where it stopped.
        EXPECT_EQ(Calls(calls.end() - static_cast<std::ptrdiff_t>(stop.asked), calls.end()),
                  Calls(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(stop.asked)));
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "open for writing"), 0);
        view.chosen_file = utf8(backup_folder() / ("deleted-rows-" + set.stamp + ".sql"));
    }

    // Yes to the offer, to the other-origin question and to the confirmation. The moved file gets
    // back the tables it had before the cleanup.
    view.answers = {true, true, true};
    press("restore");
    const Calls calls = after_press("restore");
    EXPECT_NE(std::find(calls.begin(), calls.end(), origin_question), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "show_information " + restore_title +
                            ": 3 Einträge wiederhergestellt. 0 waren schon vorhanden und bleiben "
                            "unverändert."),
              calls.end());
    EXPECT_EQ(dump_tables(temp / "moved.db"), before);
    EXPECT_EQ(app.last_result->orphan_count(), 3u);
}

// With the set's .rows file removed, the set records no database. The two-answer run declines the
// question about that, which must then be the last call. The three-answer run goes on to the
// confirmation and the restore.
TEST_F(RestoreFlow, ASetOfUnknownOriginGoesBackOnlyAfterTheQuestionThatSaysSo) {
    make_library_database(temp / "lib.db");
    const std::string before = dump_tables(temp / "lib.db");
    clean(temp / "lib.db");
    const std::string after_cleanup = dump_tables(temp / "lib.db");
    const BackupSetSummary set = sets().at(0);
    // As a set written before sets recorded their database: the copy, report and restore file.
    fs::remove(backup_folder() / ("deleted-rows-" + set.stamp + ".rows"));
    ASSERT_FALSE(sets().at(0).origin.has_value());
    view.chosen_file = utf8(backup_folder() / ("deleted-rows-" + set.stamp + ".sql"));
    const std::string database = shown_name(temp / "lib.db");
    const std::string question =
        "ask_yes_no " + restore_title +
        ": In diesem Backup ist nicht vermerkt, von welcher Datenbank es stammt; es kann von "
        "einer anderen als " +
        database + " sein.\n\nSeine Einträge trotzdem in " + database + " wiederherstellen?";

    for (const std::deque<bool>& answers :
         {std::deque<bool>{true, false}, std::deque<bool>{true, true, true}}) {
        SCOPED_TRACE(answers.size());
        view.answers = answers;
        press("restore");
        const Calls calls = without_progress(after_press("restore"));
        const auto asked = std::find(calls.begin(), calls.end(), question);
        ASSERT_NE(asked, calls.end());
        if (answers.size() == 2) {
            EXPECT_EQ(asked + 1, calls.end());
            EXPECT_EQ(dump_tables(temp / "lib.db"), after_cleanup);
            continue;
        }
        EXPECT_EQ(asked[1], confirm(set, temp / "lib.db", "3"));
        EXPECT_EQ(dump_tables(temp / "lib.db"), before);
        EXPECT_EQ(app.last_result->orphan_count(), 3u);
    }
}

// Other backup set opens the chooser. A file outside every set, or one named like a set that does
// not exist, ends in the error box. The three queued answers stay unused.
TEST_F(RestoreFlow, OtherBackupSetInTheListOpensTheFileChooserAndRefusesAFileOfNoSet) {
    make_library_database(temp / "lib.db");
    clean(temp / "lib.db");
    const std::string after_cleanup = dump_tables(temp / "lib.db");
    write_file(temp / "notes.sql", "DELETE FROM tracks2;");
    for (const fs::path& file :
         {temp / "notes.sql", backup_folder() / "deleted-rows-20260101-000000-000000.sql"}) {
        SCOPED_TRACE(file.string());
        view.set_choice = {BackupSetChoice::Action::other, 0};
        view.chosen_file = utf8(file);
        view.answers = {true, true, true};
        press("restore");
        const std::string message = "Not a file of a backup set: " + native(file);
        EXPECT_EQ(after_list(),
                  (Calls{"choose_file in \"" + folder() +
                             "\" Wiederherstellungsdatei (deleted-rows-*.sql) Alle Dateien (*.*)",
                         "set_status " + message, "paint_now", "show_error Fehler: " + message}));
        EXPECT_EQ(dump_tables(temp / "lib.db"), after_cleanup);
        EXPECT_EQ(view.answers.size(), 3u);
    }
}

// The file was moved after the scan, so the look-up fails with the missing-file message in the
// status and the error box. Clean comes back on as the scan left it, and no list is shown.
TEST_F(RestoreFlow, ALookUpThatFailsGoesToTheErrorBoxAsForAScan) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    fs::rename(temp / "lib.db", temp / "moved.db");
    const std::string message =
        "Die Datei " + utf8(temp / "lib.db") + " gibt es nicht. Bitte Pfad und Dateinamen prüfen.";
    press("restore");
    Calls expected = lookup_calls;
    expected.insert(expected.end(),
                    {"set_status " + message, "paint_now", "show_error Fehler: " + message,
                     "set_enabled clean on", "set_enabled scan on", "set_enabled restore on"});
    EXPECT_EQ(after_press("restore"), expected);
    EXPECT_FALSE(view.set_list.has_value());
}

}  // namespace
}  // namespace library_cleaner::app
