#include "app/cleaner_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "library_cleaner/i18n.h"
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
using Calls = std::vector<std::string>;

// The flow with the connections it opens written among the view's calls.
class WatchedApp final : public CleanerApp {
  public:
    explicit WatchedApp(RecordingView& view) : CleanerApp(view), view_(view) {}
    using CleanerApp::last_result;

  protected:
    std::unique_ptr<Database> _database(bool read_only) override {
        view_.note(read_only ? "open read-only" : "open for writing");
        std::unique_ptr<Database> database = CleanerApp::_database(read_only);
        on_open();
        return database;
    }

  public:
    // Runs while the command blocks the window, after its connection was built.
    std::function<void()> on_open = [] {};

  private:
    RecordingView& view_;
};

std::string native(fs::path path) {
    return utf8(path.make_preferred());
}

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
    Calls kept;
    for (const std::string& call : calls) {
        if (!call.starts_with("show_progress ")) kept.push_back(call);
    }
    return kept;
}

Calls phases_passed(const Calls& calls) {
    Calls phases;
    for (const std::string& call : calls) {
        if (!call.starts_with("show_progress ")) continue;
        const std::string phase = call.substr(14, call.find(' ', 14) - 14);
        if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    }
    return phases;
}

const std::string summary = "3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge";

// What a scan does from the press on, when it ends with `status`.
Calls scan_calls(const std::string& status, bool clean_enabled) {
    return {
        "set_enabled scan off",
        "set_enabled clean off",
        "set_status Bibliotheken werden geprüft \u2026",
        "paint_now",
        "begin_command 1",
        "open read-only",
        "show_result",
        "set_status " + status,
        "end_command",
        clean_enabled ? "set_enabled clean on" : "set_enabled clean off",
        "set_enabled scan on",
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
};

void expect_texts_of(const RecordingView& view, const std::string& language) {
    for (const auto& [part, key] : catalogue_keys) {
        const auto shown = view.texts.find(part);
        ASSERT_NE(shown, view.texts.end()) << key;
        EXPECT_EQ(shown->second, text(language, key)) << key;
    }
    EXPECT_EQ(view.toolkit_language, language);
    EXPECT_EQ(view.status, text(language, "ready"));
}

// A window with the flow, German, answering its boxes from the test's script.
class Flow : public ::testing::Test {
  protected:
    void press(const std::string& button) {
        view.note("press " + button);
        button == "scan" ? app._scan() : app._clean();
    }
    Calls after_press(const std::string& button) const {
        return view.calls_after("press " + button);
    }
    void type_path(const fs::path& database) {
        view.fields.sqlite_path = utf8(database);
        app._connection_changed();
    }
    void scan(const fs::path& database) {
        if (view.fields.mysql) {
            view.fields.mysql = false;
            app._switch_database();
        }
        type_path(database);
        press("scan");
    }
    fs::path backup_folder() const {
        return temp / "local" / "Sonavelt Library Cleaner" / "backups";
    }

    TempDir temp;
    // Backups of cleanups land in the test's own folder.
    ScopedEnv local{"LOCALAPPDATA", utf8(temp / "local").c_str()};
    RecordingView view;
    WatchedApp app{view};
};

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
        EXPECT_FALSE(view.mysql_row);
        EXPECT_EQ(view.timer_ms, 200);
        EXPECT_EQ(view.result, nullptr);
        // The first check finds the texts already in the selected language.
        view.note("check");
        app._watch_language();
        EXPECT_EQ(view.calls_after("check"), Calls{"start_language_timer 200"});
    }
}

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
        EXPECT_EQ(without_progress(after_press("scan")), scan_calls(c.summary, c.clean));
        EXPECT_EQ(phases_passed(after_press("scan")), Calls{"scan"});
        EXPECT_EQ(view.is_enabled(Command::clean), c.clean);
        ASSERT_NE(app.last_result, nullptr);
        // The view shows the flow's own records, not a copy.
        EXPECT_EQ(view.result, app.last_result);
    }
    EXPECT_EQ(app.last_result->orphan_count(), 3u);
}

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
        view.answers = c.answers;

        press("clean");

        const std::string question =
            "ask_yes_no Bereinigung bestätigen: 3 verwaiste Einträge werden aus den Bibliotheken "
            "gelöscht.\n\nTracks und Musikdateien bleiben unverändert. Fortfahren?";
        if (!c.deletes) {
            EXPECT_EQ(after_press("clean"), Calls{question});
            EXPECT_EQ(dump_tables(database), before);
            EXPECT_FALSE(fs::exists(backup_folder()));
            EXPECT_TRUE(view.is_enabled(Command::clean));
            EXPECT_EQ(view.status, summary);
            continue;
        }
        Calls expected = {
            question,
            "set_enabled scan off",
            "set_enabled clean off",
            "paint_now",
            "begin_command 5",
            "open for writing",
            "end_command",
            "show_information Bereinigung bestätigen: 3 Einträge bereinigt. Backup: " +
                native(backup_folder()),
        };
        const Calls rescan = scan_calls("3 Bibliotheken, 3 Tracks, 0 verwaiste Einträge", false);
        expected.insert(expected.end(), rescan.begin(), rescan.end());
        expected.push_back("set_enabled scan on");
        const Calls calls = after_press("clean");
        EXPECT_EQ(without_progress(calls), expected);
        EXPECT_EQ(phases_passed(calls),
                  (Calls{"scan", "copy", "report", "deletions", "commit", "scan"}));
        EXPECT_NE(dump_tables(database), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(backup_folder()), fs::directory_iterator()),
                  4);
        EXPECT_EQ(app.last_result->orphan_count(), 0u);
        EXPECT_EQ(view.result, app.last_result);
        EXPECT_FALSE(view.is_enabled(Command::clean));
    }
}

TEST_F(Flow, CleanWithNothingToCleanOnlySaysSo) {
    make_database_without_orphans(temp / "none.db");
    for (bool scanned_first : {false, true}) {
        SCOPED_TRACE(scanned_first ? "nothing orphaned" : "no scan yet");
        if (scanned_first) scan(temp / "none.db");
        // The command checks for itself even when a view enables the button.
        view.enabled[Command::clean] = true;
        press("clean");
        EXPECT_EQ(after_press("clean"),
                  Calls{"show_information Bereinigung bestätigen: Keine verwaisten Einträge "
                        "vorhanden."});
        EXPECT_FALSE(fs::exists(backup_folder()));
    }
}

TEST_F(Flow, AFailureGoesToTheStatusLineOnScreenThenToTheErrorBoxAndKeepsTheShownScan) {
    make_library_database(temp / "lib.db");
    run_sql(temp / "other.db", "CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);");
    struct Case {
        const char* name;
        std::string button;
        std::function<void()> arrange;
        std::string message;
        // A failed scan leaves Clean as it was before it: enabled unless a field changed.
        bool clean_after;
    };
    const std::vector<Case> cases = {
        {"file gone since the scan", "scan",
         [&] { fs::rename(temp / "lib.db", temp / "moved.db"); },
         "SQLite database not found: " + utf8(temp / "lib.db"), true},
        {"missing file typed", "scan", [&] { type_path(temp / "missing.db"); },
         "SQLite database not found: " + utf8(temp / "missing.db"), false},
        {"missing table", "scan", [&] { type_path(temp / "other.db"); },
         "Required Sonavelt table is missing: libraries", false},
        {"port that is no number", "scan",
         [&] {
             view.fields.mysql = true;
             view.fields.port = "33o6";
             app._switch_database();
         },
         "Port is not a whole number: \"33o6\"", false},
        {"backup folder cannot be made", "clean",
         [&] {
             std::ofstream(temp / "blocker") << "a file where the folder should go";
             view.answers = {true};
         },
         "", false},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        if (fs::exists(temp / "moved.db")) fs::rename(temp / "moved.db", temp / "lib.db");
        scan(temp / "lib.db");
        const std::shared_ptr<const ScanResult> shown = app.last_result;
        const ScopedEnv blocked("LOCALAPPDATA", utf8(temp / "blocker").c_str());
        failure.arrange();
        std::vector<std::string> status_at_box;
        view.on_box = [&] { status_at_box.push_back(view.status); };

        press(failure.button);

        const Calls calls = without_progress(after_press(failure.button));
        const auto ended = std::find(calls.begin(), calls.end(), "end_command");
        ASSERT_NE(ended, calls.end());
        ASSERT_GE(calls.end() - ended, 4);
        const std::string message = failure.message.empty()
                                        ? ended[1].substr(std::string("set_status ").size())
                                        : failure.message;
        EXPECT_NE(message, "");
        EXPECT_EQ((Calls(ended + 1, ended + 4)),
                  (Calls{"set_status " + message, "paint_now", "show_error Fehler: " + message}));
        EXPECT_EQ(status_at_box.back(), message);
        EXPECT_EQ(view.status, message);
        EXPECT_EQ(app.last_result, shown);
        EXPECT_EQ(view.result, shown);
        EXPECT_TRUE(view.is_enabled(Command::scan));
        EXPECT_EQ(view.is_enabled(Command::clean), failure.clean_after);
        view.on_box = [] {};
    }
}

TEST_F(Flow, AnyConnectionChangeAfterAScanDisablesCleanUntilTheNextScan) {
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

        change.change();
        EXPECT_FALSE(view.is_enabled(Command::clean));
        EXPECT_EQ(view.result, shown);
        view.answers = {true};
        // A press that reaches the flow anyway does nothing.
        press("clean");
        EXPECT_EQ(after_press("clean"), Calls{});
        EXPECT_EQ(dump_tables(temp / "a.db"), a_before);
    }
    scan(temp / "b.db");
    EXPECT_FALSE(view.mysql_row);
    EXPECT_TRUE(view.is_enabled(Command::clean));
}

TEST_F(Flow, ADisabledScanDoesNothing) {
    make_library_database(temp / "lib.db");
    type_path(temp / "lib.db");
    view.enabled[Command::scan] = false;
    press("scan");
    EXPECT_EQ(after_press("scan"), Calls{});
}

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
        if (step.chosen) {
            expected.push_back("set_sqlite_path " + *step.chosen);
            expected.push_back("set_enabled clean off");
        }
        EXPECT_EQ(view.calls_after("browse"), expected);
        EXPECT_EQ(view.fields.sqlite_path, step.path_after);
    }
}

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
    app.on_open = [] {};
    EXPECT_EQ(app.last_result->orphan_count(), 3u);
    EXPECT_FALSE(view.is_enabled(Command::clean));
    EXPECT_TRUE(view.is_enabled(Command::scan));

    // The box asked about the scanned database; after Yes nothing is opened for the other one.
    scan(temp / "scanned.db");
    ASSERT_TRUE(view.is_enabled(Command::clean));
    view.answers = {true};
    view.on_box = retype;
    press("clean");
    const Calls calls = after_press("clean");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open for writing"), 0);
    EXPECT_EQ(dump_tables(temp / "other.db"), other_before);
    EXPECT_FALSE(fs::exists(backup_folder()));
    EXPECT_FALSE(view.is_enabled(Command::clean));
}

}  // namespace
}  // namespace library_cleaner::app
