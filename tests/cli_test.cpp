// The command-line program as a process, as a user or a script meets it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library_cleaner/database.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"
#include "support/mysql_fixture.h"
#include "support/process.h"
#include "support/sqlite_fixture.h"

namespace {

namespace fs = std::filesystem;
using library_cleaner::DatabaseScope;
using library_cleaner::ScanResult;
using test_support::EnvironmentChanges;
using test_support::ProcessResult;
using test_support::TempDir;
using test_support::TerminalSession;

const std::string kProgram = CLEANER_CLI_PATH;
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// A known environment: English unless a test says otherwise, no password around.
EnvironmentChanges plain_environment(EnvironmentChanges changes = {}) {
    for (const char* name :
         {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "SONAVELT_MYSQL_PASSWORD"}) {
        changes.try_emplace(name, std::nullopt);
    }
    return changes;
}

ProcessResult cli(const std::vector<std::string>& arguments, EnvironmentChanges environment = {},
                  const std::optional<std::string>& input = std::nullopt) {
    return test_support::run_process(kProgram, arguments, plain_environment(environment), input);
}

// Names with blanks, quotes, backslashes, Cyrillic letters and a byte that is not UTF-8.
void make_awkward_database(const fs::path& file) {
    test_support::run_sql(file, R"sql(
        CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
        CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
        INSERT INTO tracks2 VALUES (1), (2);
        INSERT INTO libraries VALUES (4, '  Blank Name '), (9, 'Ärger "q" \ Лебедь'), (2, 'Zed');
        CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_4 VALUES (1, 1, 'a.mp3'), (2, 7, 'with space.mp3'), (3, NULL, 'n'),
                                     (5, 9223372036854775807, NULL);
        CREATE TABLE library_9 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_9 VALUES (1, 8, CAST(X'66FF6F2E6D7033' AS TEXT)), (2, 2, 'b'),
                                     (3, 12, 'Лебедь "x" \.flac');
        CREATE TABLE library_2 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_2 VALUES (1, 2, 'c');
    )sql");
}

// The JSON document through python3's parser, one line per record: strings as the hex of their
// UTF-8, whole numbers as Python writes an int (a real would show as one).
std::string parsed_json(const std::string& json) {
    static const char script[] = R"py(
import json, sys
h = lambda s: s.encode("utf-8").hex()
d = json.load(sys.stdin)
print("S", d["tracks_count"], d["library_count"], d["orphan_count"])
for l in d["libraries"]:
    print("L", l["library_id"], h(l["library_name"]), l["table_name"], l["total_entries"])
    for e in l["orphaned"]:
        print("E", e["library_id"], h(e["library_name"]), e["row_id"], e["track_id"],
              h(e["filename"]))
)py";
    const ProcessResult parsed =
        test_support::run_process("/usr/bin/python3", {"-c", script}, {}, json);
    EXPECT_EQ(parsed.status, 0) << parsed.error;
    return parsed.out;
}

std::string hex(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// As the report shows text: the fixtures' one byte that is not UTF-8, 0xFF, as U+FFFD.
std::string shown(std::string text) {
    for (std::size_t at = text.find('\xFF'); at != std::string::npos; at = text.find('\xFF')) {
        text.replace(at, 1, kReplacement);
    }
    return text;
}

// The same lines made from the records of the core's own scan.
std::string record_lines(const ScanResult& scan) {
    std::string out = "S " + scan.tracks_count.str() + " " + std::to_string(scan.library_count()) +
                      " " + std::to_string(scan.orphan_count()) + "\n";
    for (const auto& library : scan.libraries) {
        out += "L " + library.library_id.str() + " " + hex(shown(library.library_name)) + " " +
               library.table_name + " " + library.total_entries.str() + "\n";
        for (const auto& entry : library.orphaned) {
            out += "E " + entry.library_id.str() + " " + hex(shown(entry.library_name)) + " " +
                   entry.row_id.str() + " " + entry.track_id.str() + " " +
                   hex(shown(entry.filename)) + "\n";
        }
    }
    return out;
}

ScanResult core_scan(library_cleaner::Database& database) {
    const DatabaseScope scope(database);
    return library_cleaner::scan_libraries(*scope);
}

ScanResult core_scan(const fs::path& file) {
    library_cleaner::SQLiteDatabase database(file);
    return core_scan(database);
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Cleans `file` into `backups` and returns the stamp of the set.
std::string clean_into(const fs::path& file, const fs::path& backups) {
    const ProcessResult result = cli({"clean", "--sqlite", test_support::utf8(file), "--yes",
                                      "--backup-folder", test_support::utf8(backups), "--json"});
    EXPECT_EQ(result.status, 0) << result.error;
    const std::size_t at = result.out.rfind("deleted-rows-");
    return at == std::string::npos ? "" : result.out.substr(at + 13, 22);
}

TEST(CliScan, JsonHoldsTheRecordsOfTheDatabaseAndNothingElse) {
    TempDir dir;
    const fs::path file = dir / "Bibliothek Ärger.db";
    make_awkward_database(file);
    const ProcessResult result = cli({"scan", "--sqlite", test_support::utf8(file), "--json"});
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.error, "");
    const ScanResult records = core_scan(file);
    ASSERT_EQ(records.orphan_count(), 4u);
    EXPECT_EQ(parsed_json(result.out), record_lines(records));
    // The invalid byte is one U+FFFD, the rest of the name as it was.
    EXPECT_NE(result.out.find(std::string("f") + kReplacement + "o.mp3"), std::string::npos);
    EXPECT_NE(result.out.find("\"library_name\":\"  Blank Name \""), std::string::npos);
}

TEST(CliScan, TextIsATableWithTheEntriesUnderTheirLibraryAndTheFinishedLine) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    make_awkward_database(file);
    const ProcessResult result = cli({"scan", "--sqlite", test_support::utf8(file), "--entries"});
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.out,
              "ID  Library             Entries  Orphaned\n"
              " 4  Blank Name                4         2\n"
              "                      7  with space.mp3\n"
              "    9223372036854775807\n"
              " 2  Zed                       1         0\n"
              " 9  Ärger \"q\" \\ Лебедь        3         2\n"
              "     8  f\xEF\xBF\xBDo.mp3\n"
              "    12  Лебедь \"x\" \\.flac\n"
              "3 libraries, 2 tracks, 4 orphaned entries\n");
    // Without a terminal there is no progress, nor anything else on standard error.
    EXPECT_EQ(result.error, "");
}

TEST(CliLanguage, ComesFromTheOptionElseTheEnvironmentElseEnglish) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    const struct {
        EnvironmentChanges environment;
        std::vector<std::string> extra;
        std::string finished;
    } cases[] = {
        {{}, {}, "3 libraries, 3 tracks, 3 orphaned entries"},
        {{{"LANG", "de_DE.UTF-8"}}, {}, "3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge"},
        {{{"LANGUAGE", "fr:nl"}, {"LANG", "de_DE.UTF-8"}},
         {},
         "3 bibliotheken, 3 tracks, 3 verweesde items"},
        {{{"LC_ALL", "bg_BG.UTF-8"}, {"LANG", "de_DE.UTF-8"}},
         {},
         "3 библиотеки, 3 песни, 3 осиротели записа"},
        {{{"LC_MESSAGES", "fr_FR"}, {"LANG", "de_DE"}}, {}, "3 libraries, 3 tracks"},
        {{{"LANG", "bg_BG"}}, {"--language", "de"}, "3 Bibliotheken, 3 Tracks"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"scan", "--sqlite", test_support::utf8(file)};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const ProcessResult result = cli(arguments, c.environment);
        EXPECT_EQ(result.status, 0) << result.error;
        EXPECT_NE(result.out.find(c.finished), std::string::npos) << c.finished << "\n"
                                                                  << result.out;
    }
}

TEST(CliClean, WithYesDeletesTheOrphansAfterABackupSetAndReportsThemAsJson) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    make_awkward_database(file);
    const ScanResult before = core_scan(file);
    const fs::path backups = dir / "Sicherung Лебедь";
    const ProcessResult result = cli({"clean", "--sqlite", test_support::utf8(file), "--yes",
                                      "--backup-folder", test_support::utf8(backups), "--json"});
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(core_scan(file).orphan_count(), 0u);
    const std::vector<fs::path> files = files_in(backups);
    ASSERT_EQ(files.size(), 4u);
    // The fresh scan, the count and the set's files, in the order the core made them.
    const std::string json = result.out;
    const std::size_t deleted = json.find(",\n\"deleted\":4,\"backup_files\":[");
    ASSERT_NE(deleted, std::string::npos) << json;
    EXPECT_EQ(parsed_json(json.substr(8, deleted - 8)), record_lines(before));
    for (const fs::path& backup : files) {
        EXPECT_NE(json.find("\"" + test_support::utf8(backup) + "\""), std::string::npos) << backup;
    }
    // The copy in the set is the database as it was.
    const auto copy = std::find_if(files.begin(), files.end(),
                                   [](const fs::path& f) { return f.extension() == ".db"; });
    ASSERT_NE(copy, files.end());
    EXPECT_EQ(core_scan(*copy), before);
}

TEST(CliClean, TextSaysWhatWasCleanedAndWhereTheBackupIs) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    const fs::path backups = dir / "backups";
    const ProcessResult result =
        cli({"clean", "--sqlite", test_support::utf8(file), "--yes", "--backup-folder",
             test_support::utf8(backups), "--language", "de"});
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.out, "3 Einträge bereinigt. Backup: " + test_support::utf8(backups) + "\n");
    // A second run finds nothing and writes nothing.
    const ProcessResult again = cli({"clean", "--sqlite", test_support::utf8(file), "--yes",
                                     "--backup-folder", test_support::utf8(backups)});
    EXPECT_EQ(again.status, 0) << again.error;
    EXPECT_EQ(again.out, "No orphaned entries found.\n");
    EXPECT_EQ(files_in(backups).size(), 4u);
}

TEST(CliClean, WithoutATerminalAndWithoutYesRefusesAndChangesNothing) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    const std::string before = test_support::dump_tables(file);
    const fs::path backups = dir / "backups";
    for (const std::optional<std::string>& input :
         {std::optional<std::string>(), std::optional<std::string>("yes\n")}) {
        const ProcessResult result = cli({"clean", "--sqlite", test_support::utf8(file),
                                          "--backup-folder", test_support::utf8(backups)},
                                         {}, input);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.error.find("standard input is not a terminal"), std::string::npos)
            << result.error;
        EXPECT_NE(result.error.find("--yes"), std::string::npos) << result.error;
    }
    EXPECT_EQ(test_support::dump_tables(file), before);
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(CliClean, AsksOnTheTerminalInTheLanguageWithNoTheDefault) {
    const struct {
        std::string language;
        std::string question;
        std::string answer;
        bool cleaned;
    } cases[] = {
        {"en", "Continue? [y/N] ", "\r", false},      {"en", "Continue? [y/N] ", "n\r", false},
        {"en", "Continue? [y/N] ", "Yes\r", true},    {"de", "Fortfahren? [j/N] ", "j\r", true},
        {"de", "Fortfahren? [j/N] ", "y\r", false},   {"nl", "Doorgaan? [j/N] ", "ja\r", true},
        {"bg", "Продължаване? [д/Н] ", "Да\r", true}, {"bg", "Продължаване? [д/Н] ", "не\r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + " " + c.answer);
        TempDir dir;
        const fs::path file = dir / "t.db";
        test_support::make_library_database(file);
        const std::string before = test_support::dump_tables(file);
        const fs::path backups = dir / "backups";
        TerminalSession session(kProgram,
                                {"clean", "--sqlite", test_support::utf8(file), "--backup-folder",
                                 test_support::utf8(backups), "--language", c.language},
                                plain_environment());
        ASSERT_TRUE(session.wait_for(c.question)) << session.screen();
        // The question is asked about the scan that the terminal shows above it.
        EXPECT_NE(session.screen().find("Rock"), std::string::npos) << session.screen();
        session.type(c.answer);
        const int status = session.finish();
        EXPECT_EQ(status, c.cleaned ? 0 : 2) << session.screen();
        EXPECT_EQ(test_support::dump_tables(file) == before, !c.cleaned);
        EXPECT_EQ(fs::exists(backups), c.cleaned);
    }
}

TEST(CliProgress, ShowsOnATerminalOnlyAndNeverWithJson) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    {
        TerminalSession session(kProgram, {"scan", "--sqlite", test_support::utf8(file)},
                                plain_environment());
        EXPECT_EQ(session.finish(), 0);
        EXPECT_NE(session.screen().find("] 100 %"), std::string::npos) << session.screen();
    }
    {
        TerminalSession session(kProgram, {"scan", "--sqlite", test_support::utf8(file), "--json"},
                                plain_environment());
        EXPECT_EQ(session.finish(), 0);
        EXPECT_EQ(session.screen().find(" %"), std::string::npos) << session.screen();
    }
}

TEST(CliUsage, AFailureTheUserCanMendIsToldAsTheWindowTellsItInTheSessionsLanguage) {
    TempDir dir;
    test_support::write_file(dir / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
    const std::string passwd = test_support::utf8(dir / "passwd");
    const std::string gone = test_support::utf8(dir / "no folder" / "t.db");
    const struct {
        std::string language;
        std::string file;
        std::string told;
    } cases[] = {
        {"de", passwd,
         passwd + " ist keine SQLite-Datenbank. Bitte die Datenbankdatei der Sonavelt-Bibliothek "
                  "wählen. (file is not a database)\n"},
        {"bg", passwd,
         passwd + " не е SQLite база данни. Изберете файла на базата данни на библиотеката на "
                  "Sonavelt. (file is not a database)\n"},
        {"de", gone,
         "Den Ordner " + test_support::utf8(dir / "no folder") +
             " gibt es nicht. Bitte den Pfad prüfen.\n"},
        {"bg", gone,
         "Папката " + test_support::utf8(dir / "no folder") + " не съществува. Проверете пътя.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + " " + c.file);
        const ProcessResult result = cli({"scan", "--sqlite", c.file, "--language", c.language});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.error, c.told);
    }
}

TEST(CliUsage, EachExitStatus) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    const std::string db = test_support::utf8(file);
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"scan", "--sqlite", db}, 0, ""},
        {{"scan", "--sqlite", test_support::utf8(dir / "missing.db")},
         1,
         "There is no file " + test_support::utf8(dir / "missing.db") +
             ". Check the path and the file name.\n"},
        {{"scan", "--sqlite", db, "--frobnicate"}, 2, "Unknown option: --frobnicate"},
        {{"scan"}, 2, "No database given"},
        {{"--sqlite", db}, 2, "No command given"},
        {{"scan", "--sqlite", db, "--mysql-host", "h"}, 2, "name two databases"},
        {{"scan", "--mysql-host", "h", "--mysql-user", "u"}, 2, "--mysql-database"},
        {{"scan", "--sqlite", db, "--yes"}, 2, "--yes does not go with scan"},
        {{"restore", "--sqlite", db}, 2, "--set"},
        {{"scan", "--sqlite", db, "--language", "fr"}, 2, "--language takes"},
        {{"scan", "--mysql-host", "h", "--mysql-database", "d", "--mysql-user", "u", "--mysql-port",
          "70000"},
         2,
         "--mysql-port"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = cli(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments.back() << ": " << result.error;
        if (c.status == 1) {
            // The core's own message, as the window shows it, and nothing more.
            EXPECT_EQ(result.error, c.message);
        } else {
            EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
        }
    }
}

TEST(CliUsage, HelpPrintsTheUsageAndVersionTheVersion) {
    const ProcessResult help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with(
        "Usage: sonavelt-library-cleaner-cli scan    CONNECTION [--entries] [--json]\n"))
        << help.out;
    for (const char* option : {"--mysql-password-file", "--backup-folder", "--set", "--language",
                               "SONAVELT_MYSQL_PASSWORD"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.error, "");
    const ProcessResult version = cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "sonavelt-library-cleaner-cli 1.0.0\n");
}

TEST(CliBackups, ListsTheSetsOfThisDatabaseNewestFirst) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    const fs::path other = dir / "other.db";
    const fs::path backups = dir / "backups";
    test_support::make_library_database(file);
    test_support::make_library_database(other);
    const std::string first = clean_into(file, backups);
    test_support::run_sql(file, "INSERT INTO library_2 VALUES (9, 99, 'later.mp3');");
    const std::string second = clean_into(file, backups);
    const std::string foreign = clean_into(other, backups);
    ASSERT_LT(first, second);
    const std::vector<std::string> arguments = {"backups", "--sqlite", test_support::utf8(file),
                                                "--backup-folder", test_support::utf8(backups)};
    const ProcessResult text = cli(arguments);
    ASSERT_EQ(text.status, 0) << text.error;
    EXPECT_EQ(text.out, "--set                   Cleaned on           Entries  Libraries\n" +
                            second + "  " + second.substr(0, 4) + "-" + second.substr(4, 2) + "-" +
                            second.substr(6, 2) + " " + second.substr(9, 2) + ":" +
                            second.substr(11, 2) + ":" + second.substr(13, 2) +
                            "        1  Jazz\n" + first + "  " + first.substr(0, 4) + "-" +
                            first.substr(4, 2) + "-" + first.substr(6, 2) + " " +
                            first.substr(9, 2) + ":" + first.substr(11, 2) + ":" +
                            first.substr(13, 2) + "        3  Rock, Ärger\n");
    std::vector<std::string> json_arguments = arguments;
    json_arguments.push_back("--json");
    const ProcessResult json = cli(json_arguments);
    ASSERT_EQ(json.status, 0) << json.error;
    static const char script[] = R"py(
import json, sys
for s in json.load(sys.stdin):
    print(s["stamp"], s["created_at"], s["entries"], "|".join(s["libraries"]))
)py";
    const ProcessResult parsed =
        test_support::run_process("/usr/bin/python3", {"-c", script}, {}, json.out);
    const auto created_at = [](const std::string& stamp) {
        return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + "T" +
               stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2) + "." +
               stamp.substr(16, 6);
    };
    EXPECT_EQ(parsed.out, second + " " + created_at(second) + " 1 Jazz\n" + first + " " +
                              created_at(first) + " 3 Rock|Ärger\n");
    EXPECT_EQ(json.out.find(foreign), std::string::npos);
}

TEST(CliBackups, SaysSoWhenTheFolderHoldsNoSetOfThisDatabase) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    const fs::path backups = dir / "backups";
    const ProcessResult result =
        cli({"backups", "--sqlite", test_support::utf8(file), "--backup-folder",
             test_support::utf8(backups), "--language", "de"});
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.out, "Im Ordner " + test_support::utf8(backups) +
                              " liegt kein Backup dieser Datenbank.\n");
    const ProcessResult json = cli({"backups", "--sqlite", test_support::utf8(file),
                                    "--backup-folder", test_support::utf8(backups), "--json"});
    EXPECT_EQ(json.out, "[]\n");
}

TEST(CliRestore, WithYesPutsEveryEntryBackAndASecondTimeNothing) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    const fs::path backups = dir / "backups";
    make_awkward_database(file);
    const std::string before = test_support::dump_tables(file);
    const std::string stamp = clean_into(file, backups);
    ASSERT_NE(test_support::dump_tables(file), before);
    const std::vector<std::string> arguments = {
        "restore", "--sqlite", test_support::utf8(file), "--set",
        stamp,     "--yes",    "--backup-folder",        test_support::utf8(backups)};
    const ProcessResult restored = cli(arguments);
    ASSERT_EQ(restored.status, 0) << restored.error;
    EXPECT_EQ(restored.out, "Put back 4 entries. 0 were there already and were left alone.\n");
    EXPECT_EQ(test_support::dump_tables(file), before);
    std::vector<std::string> again = arguments;
    again.push_back("--json");
    const ProcessResult second = cli(again);
    EXPECT_EQ(second.status, 0) << second.error;
    EXPECT_EQ(second.out, "{\"stamp\":\"" + stamp + "\",\"restored\":0,\"kept\":4}\n");
    EXPECT_EQ(test_support::dump_tables(file), before);
}

TEST(CliRestore, ASetNotInTheFolderOrOfAnotherDatabaseIsRefusedWithYes) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    const fs::path other = dir / "other.db";
    const fs::path backups = dir / "backups";
    test_support::make_library_database(file);
    test_support::make_library_database(other);
    const std::string stamp = clean_into(other, backups);
    const std::string before = test_support::dump_tables(file);
    const struct {
        std::string set;
        int status;
        std::string message;
    } cases[] = {
        {stamp, 2, "was made from " + test_support::utf8(other)},
        {"20200101-000000-000000", 1, "No backup set 20200101-000000-000000 in "},
        {"../../etc", 2, "--set takes a stamp"},
    };
    for (const auto& c : cases) {
        const ProcessResult result =
            cli({"restore", "--sqlite", test_support::utf8(file), "--set", c.set, "--yes",
                 "--backup-folder", test_support::utf8(backups)});
        EXPECT_EQ(result.status, c.status) << c.set;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    }
    EXPECT_EQ(test_support::dump_tables(file), before);
}

TEST(CliRestore, AsksOnTheTerminalAndASetOfAnotherDatabaseTwice) {
    const struct {
        bool foreign;
        std::vector<std::string> answers;
        bool restored;
    } cases[] = {
        {false, {"\r"}, false},        {false, {"y\r"}, true},       {true, {"\r"}, false},
        {true, {"y\r", "n\r"}, false}, {true, {"y\r", "y\r"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.foreign) + " " + std::to_string(c.answers.size()));
        TempDir dir;
        const fs::path file = dir / "t.db";
        const fs::path other = dir / "other.db";
        const fs::path backups = dir / "backups";
        test_support::make_library_database(file);
        test_support::make_library_database(other);
        // The other database holds the same rows: its set fills what this one's cleanup took.
        if (c.foreign) clean_into(file, dir / "own");
        const std::string stamp = clean_into(c.foreign ? other : file, backups);
        const std::string before = test_support::dump_tables(file);
        TerminalSession session(kProgram,
                                {"restore", "--sqlite", test_support::utf8(file), "--set", stamp,
                                 "--backup-folder", test_support::utf8(backups)},
                                plain_environment());
        if (c.foreign) {
            ASSERT_TRUE(session.wait_for("This backup set was made from " +
                                         test_support::utf8(other) + ", not from " +
                                         test_support::utf8(file)))
                << session.screen();
            ASSERT_TRUE(session.wait_for("all the same? [y/N] ")) << session.screen();
            session.type(c.answers[0]);
        }
        if (!c.foreign || c.answers.size() > 1) {
            ASSERT_TRUE(session.wait_for("3 entries of the cleanup of ")) << session.screen();
            ASSERT_TRUE(session.wait_for("Continue? [y/N] ")) << session.screen();
            session.type(c.answers.back());
        }
        EXPECT_EQ(session.finish(), c.restored ? 0 : 2) << session.screen();
        EXPECT_EQ(test_support::dump_tables(file) == before, !c.restored);
    }
}

// The MySQL password's sources, against the real server.
class CliMySQL : public ::testing::Test {
  protected:
    std::vector<std::string> connection() const {
        const test_support::MySQLServer& server = test_support::mysql_server();
        return {"--mysql-host",     server.host,      "--mysql-port", server.port.str(),
                "--mysql-database", database_.name(), "--mysql-user", server.user};
    }
    std::vector<std::string> scan(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = {"scan"};
        for (const std::string& part : connection()) arguments.push_back(part);
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    void SetUp() override {
        database_.run({
            "CREATE TABLE tracks2 (track_id DECIMAL(30,0) PRIMARY KEY)",
            "CREATE TABLE libraries (id DECIMAL(30,0) PRIMARY KEY, name TEXT)",
            "CREATE TABLE library_1 (id DECIMAL(30,0) PRIMARY KEY, track_id DECIMAL(30,0),"
            " fn TEXT)",
            "INSERT INTO tracks2 VALUES (18446744073709551616)",
            "INSERT INTO libraries VALUES (1, ' Über Лебедь ')",
            "INSERT INTO library_1 VALUES (18446744073709551617, 18446744073709551616, 'kept'),"
            " (18446744073709551618, 123456789012345678901234567890, 'gone with space.mp3'),"
            " (2, NULL, NULL)",
        });
    }
    const std::string& password() const { return test_support::mysql_server().password; }

    test_support::MySQLTestDatabase database_;
};

TEST_F(CliMySQL, JsonCarriesWholeNumbersBeyond64Bits) {
    const ProcessResult result = cli(scan({"--json"}), {{"SONAVELT_MYSQL_PASSWORD", password()}});
    ASSERT_EQ(result.status, 0) << result.error;
    const auto connection = database_.connection();
    const ScanResult records = core_scan(*connection);
    ASSERT_EQ(records.orphan_count(), 1u);
    EXPECT_EQ(parsed_json(result.out), record_lines(records));
    EXPECT_NE(result.out.find("\"track_id\":123456789012345678901234567890"), std::string::npos);
}

TEST_F(CliMySQL, CleanWithYesDeletesOnTheServerAndWritesTheReport) {
    TempDir dir;
    std::vector<std::string> arguments = {"clean", "--yes", "--backup-folder",
                                          test_support::utf8(dir / "backups")};
    for (const std::string& part : connection()) arguments.push_back(part);
    const ProcessResult result = cli(arguments, {{"SONAVELT_MYSQL_PASSWORD", password()}});
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_TRUE(result.out.starts_with("Cleaned 1 entries. Backup: ")) << result.out;
    const auto connection = database_.connection();
    EXPECT_EQ(core_scan(*connection).orphan_count(), 0u);
    EXPECT_EQ(files_in(dir / "backups").size(), 3u);
}

TEST_F(CliMySQL, RestorePutsTheCleanedEntriesBackOnTheServer) {
    TempDir dir;
    const std::string before = database_.dump();
    std::vector<std::string> clean = {"clean", "--yes", "--json", "--backup-folder",
                                      test_support::utf8(dir / "backups")};
    for (const std::string& part : connection()) clean.push_back(part);
    const EnvironmentChanges password_environment = {{"SONAVELT_MYSQL_PASSWORD", password()}};
    const ProcessResult cleaned = cli(clean, password_environment);
    ASSERT_EQ(cleaned.status, 0) << cleaned.error;
    ASSERT_NE(database_.dump(), before);
    const std::size_t at = cleaned.out.rfind("deleted-rows-");
    ASSERT_NE(at, std::string::npos) << cleaned.out;
    std::vector<std::string> restore = {"restore",         "--yes",
                                        "--set",           cleaned.out.substr(at + 13, 22),
                                        "--backup-folder", test_support::utf8(dir / "backups")};
    for (const std::string& part : connection()) restore.push_back(part);
    const ProcessResult restored = cli(restore, password_environment);
    ASSERT_EQ(restored.status, 0) << restored.error;
    EXPECT_EQ(restored.out, "Put back 1 entries. 0 were there already and were left alone.\n");
    EXPECT_EQ(database_.dump(), before);
}

TEST_F(CliMySQL, PasswordFromAPrivateFileButNotFromOneOthersMayRead) {
    TempDir dir;
    const fs::path file = dir / "password";
    test_support::write_file(file, password() + "\n");
    ::chmod(file.c_str(), 0600);
    const ProcessResult ok = cli(scan({"--mysql-password-file", test_support::utf8(file)}));
    EXPECT_EQ(ok.status, 0) << ok.error;
    for (const mode_t mode : {0640, 0604}) {
        ::chmod(file.c_str(), mode);
        const ProcessResult refused =
            cli(scan({"--mysql-password-file", test_support::utf8(file)}));
        EXPECT_EQ(refused.status, 2) << mode;
        EXPECT_NE(refused.error.find("may be read by others than its owner"), std::string::npos)
            << refused.error;
        EXPECT_EQ(refused.out, "");
    }
}

TEST_F(CliMySQL, APasswordArgumentIsRefusedAndNeverShown) {
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--mysql-password", "Geheim42"},
          std::vector<std::string>{"--mysql-password=Geheim42"},
          std::vector<std::string>{"-pGeheim42"}, std::vector<std::string>{"-p", "Geheim42"}}) {
        const ProcessResult result = cli(scan(extra), {{"SONAVELT_MYSQL_PASSWORD", password()}});
        EXPECT_EQ(result.status, 2) << extra[0];
        EXPECT_NE(result.error.find("never taken from an argument"), std::string::npos)
            << result.error;
        EXPECT_EQ(result.error.find("Geheim42"), std::string::npos) << result.error;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CliMySQL, WithoutASourceThePasswordIsAskedForWithoutEcho) {
    TerminalSession session(kProgram, scan(), plain_environment());
    const test_support::MySQLServer& server = test_support::mysql_server();
    ASSERT_TRUE(session.wait_for("MySQL password for " + server.user + "@" + server.host + ": "))
        << session.screen();
    session.type(password() + "\r");
    EXPECT_EQ(session.finish(), 0) << session.screen();
    EXPECT_EQ(session.screen().find(password()), std::string::npos) << session.screen();
    EXPECT_NE(session.screen().find("1 libraries, 1 tracks, 1 orphaned entries"), std::string::npos)
        << session.screen();
}

TEST_F(CliMySQL, AWrongPasswordFailsWithTheServersMessage) {
    const ProcessResult result = cli(scan(), {{"SONAVELT_MYSQL_PASSWORD", "wrong"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.error.find("Access denied"), std::string::npos) << result.error;
}

}  // namespace
