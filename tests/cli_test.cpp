// The command-line program as a process, as a user or a script meets it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "library_cleaner/backup_set_files.h"
#include "library_cleaner/database.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/size_text.h"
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

// Path of the built program, fixed when the tests are compiled; every `cli` run, terminal session
// and shell script below starts this same file.
const std::string kProgram = CLEANER_CLI_PATH;
// The three-byte UTF-8 replacement sequence the report puts where a name holds a byte that is not
// UTF-8; `shown` and the JSON test below look for it in place of the raw byte.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// A known environment: English unless a test says otherwise, no password around.
EnvironmentChanges plain_environment(EnvironmentChanges changes = {}) {
    // `try_emplace` adds a name only when the caller did not set it, so a test's own value wins.
    // Each name left over gets no value, which clears it. With `{{"LANG", "de_DE.UTF-8"}}`, LANG
    // stays German while LANGUAGE, LC_ALL, LC_MESSAGES and the password variable are cleared. The
    // run's language therefore depends only on what the test names, and no password reaches the
    // program unless a test passes one.
    for (const char* name :
         {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "SONAVELT_MYSQL_PASSWORD"}) {
        changes.try_emplace(name, std::nullopt);
    }
    return changes;
}

// Runs the program once with the given arguments in the plain environment and hands `input`, when
// present, to its standard input. None of these runs is attached to a terminal, which is what the
// refusal and no-progress tests depend on.
ProcessResult cli(const std::vector<std::string>& arguments, EnvironmentChanges environment = {},
                  const std::optional<std::string>& input = std::nullopt) {
    return test_support::run_process(kProgram, arguments, plain_environment(environment), input);
}

// Names with blanks, quotes, backslashes, Cyrillic letters and a byte that is not UTF-8.
void make_awkward_database(const fs::path& file) {
    // Builds four orphans in all. Only tracks 1 and 2 exist in `tracks2`. library_4 has two
    // orphans: track 7 and the largest signed 64-bit track id, whose file name is NULL. Its NULL
    // track_id row is not counted. library_9 has two orphans, tracks 8 and 12; library_2 has none.
    // The libraries are inserted as 4, 9, 2, an order that neither the ids nor the expected output
    // follow.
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
    // Parses with `json.load`, so escaping mistakes in the program's JSON make the script fail and
    // `status` non-zero. Names and file names are printed as hex so that blanks, quotes and the
    // replacement character compare byte for byte with `record_lines`. Numbers are printed as
    // Python reads them: `7` stays `7`, while `7.0` would not match.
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
    // No environment changes and the JSON as standard input; standard output carries the S, L and
    // E lines.
    const ProcessResult parsed =
        test_support::run_process("/usr/bin/python3", {"-c", script}, {}, json);
    EXPECT_EQ(parsed.status, 0) << parsed.error;
    return parsed.out;
}

// Writes two lowercase hex digits per byte, the same form as Python's `bytes.hex()`, so the two
// sides can be compared. For example, "a." becomes "612e".
std::string hex(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // The cast to unsigned char comes first. A byte such as 0xFF held in a signed char is
        // negative, and shifting it would give a negative index into `digits`.
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// As the report shows text: the fixtures' one byte that is not UTF-8, 0xFF, as U+FFFD.
std::string shown(std::string text) {
    // Searches again from the start after each replacement. The loop still ends, because the
    // inserted sequence holds no 0xFF byte, so each pass removes one.
    for (std::size_t at = text.find('\xFF'); at != std::string::npos; at = text.find('\xFF')) {
        text.replace(at, 1, kReplacement);
    }
    return text;
}

// The same lines made from the records of the core's own scan.
std::string record_lines(const ScanResult& scan) {
    // Uses the same record layout as the Python script: one S line, then per library an L line
    // followed by its E lines, each ending with a newline. The core's scan is passed through
    // `shown`, so its raw bytes look the way the report prints them before both are hex-encoded.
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

// The scan runs inside a `DatabaseScope`, which ends when the function returns. `*scope` is the
// handle that `scan_libraries` takes.
ScanResult core_scan(library_cleaner::Database& database) {
    const DatabaseScope scope(database);
    return library_cleaner::scan_libraries(*scope);
}

// Opens its own SQLite connection for each call, so a check after a CLI run sees what the process
// left on disk.
ScanResult core_scan(const fs::path& file) {
    library_cleaner::SQLiteDatabase database(file);
    return core_scan(database);
}

// Returns an empty list when the folder does not exist, which happens before any backup set is
// written. The names are sorted because `directory_iterator` gives no fixed order.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    // Sorting by full path makes `files_in(...).size()` and the comparisons that follow
    // independent of how the file system lists entries.
    std::sort(files.begin(), files.end());
    return files;
}

// Cleans `file` into `backups` and returns the stamp of the set.
std::string clean_into(const fs::path& file, const fs::path& backups) {
    const ProcessResult result = cli({"clean", "--sqlite", test_support::utf8(file), "--yes",
                                      "--backup-folder", test_support::utf8(backups), "--json"});
    EXPECT_EQ(result.status, 0) << result.error;
    const std::size_t at = result.out.rfind("deleted-rows-");
    // The stamp is the 22 characters after the 13-character "deleted-rows-", in the form
    // YYYYmmdd-HHMMSS-ffffff (8+1+6+1+6). `rfind` takes the last file name in the JSON, and both
    // set files that carry this prefix share the stamp. When nothing was cleaned there is no such
    // name, and the result is an empty string.
    return at == std::string::npos ? "" : result.out.substr(at + 13, 22);
}

// In one backup folder: two sets of `file`, `first` the older, and one of `other`.
struct TwoDatabasesSets {
    // The order matters. The first set is taken before the INSERT, so it holds the fixture's three
    // orphans. The second set holds only the row added afterwards. The other database's set comes
    // last, which makes it the newest in the folder without belonging to `file`.
    TwoDatabasesSets() {
        test_support::make_library_database(file);
        test_support::make_library_database(other);
        first = clean_into(file, backups);
        // Track 99 is not in `tracks2`, so this row becomes the only orphan that the second
        // cleanup finds.
        test_support::run_sql(file, "INSERT INTO library_2 VALUES (9, 99, 'later.mp3');");
        second = clean_into(file, backups);
        foreign = clean_into(other, backups);
    }

    // Members are initialised in declaration order. `dir` must come before the paths built from
    // it, and the constructor body runs only after all of them exist.
    TempDir dir;
    fs::path file = dir / "t.db";
    fs::path other = dir / "other.db";
    fs::path backups = dir / "backups";
    std::string first, second, foreign;
};

// The database file name holds a blank and a non-ASCII letter, so the `--sqlite` argument must
// reach the core intact.
TEST(CliScan, JsonHoldsTheRecordsOfTheDatabaseAndNothingElse) {
    TempDir dir;
    // `make_awkward_database` gives four orphans, checked against the core's own scan before the
    // JSON is compared with it.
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
    // In JSON the name keeps its leading and trailing blanks, while the text table below shows it
    // trimmed.
    EXPECT_NE(result.out.find("\"library_name\":\"  Blank Name \""), std::string::npos);
}

// The text table, with `--entries`, shows each library's orphans under it.
TEST(CliScan, TextIsATableWithTheEntriesUnderTheirLibraryAndTheFinishedLine) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    make_awkward_database(file);
    const ProcessResult result = cli({"scan", "--sqlite", test_support::utf8(file), "--entries"});
    ASSERT_EQ(result.status, 0) << result.error;
    // Each library row shows its id, its trimmed name, its entry count and its orphan count. Under
    // the row, each orphan shows its track id right-aligned, two blanks, then its file name. A
    // NULL file name leaves only the id, as with the 64-bit track. Quotes and backslashes are
    // printed as they are, without escaping.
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

// Names of wide characters (East Asian, emoji) and of joining marks line up by the columns
// they take, as Python's Unicode tables count them.
TEST(CliScan, TableLinesUpNamesByTheirDisplayWidth) {
    // Four libraries without `--entries`, so the output is the heading, four rows and the finished
    // line. The names' display widths differ from their byte and code-point counts, for example
    // the combining accent added with `char(769)` takes no column.
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::run_sql(file, R"sql(
        CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
        CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
        INSERT INTO tracks2 VALUES (1);
        INSERT INTO libraries VALUES (1, '音楽のライブラリ'), (2, '🎵 Mix'),
                                     (3, 'Cafe' || char(769)), (4, 'Rock');
        CREATE TABLE library_1 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        CREATE TABLE library_2 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        CREATE TABLE library_3 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_1 VALUES (1, 1, 'a'), (2, 5, 'b');
        INSERT INTO library_2 VALUES (1, 1, 'a');
        INSERT INTO library_3 VALUES (1, 7, 'a'), (2, 8, 'b'), (3, 1, 'c');
        INSERT INTO library_4 VALUES (1, 1, 'a');
    )sql");
    // In the C locale, as a service or a script may run: the program decodes UTF-8 itself.
    const ProcessResult result =
        cli({"scan", "--sqlite", test_support::utf8(file)}, {{"LC_ALL", "C"}});
    // The script below gets the table on standard input. It drops the last two pieces of the
    // split, the finished line and the empty piece after the final newline, which leaves the
    // heading and four rows.
    ASSERT_EQ(result.status, 0) << result.error;
    // For each line, the script takes the text before the last blank-separated field (the Orphaned
    // count), trims it and measures its width in columns, along with the whole line's width. Full
    // or wide characters count 2 and combining marks count 0. The script prints how many lines
    // there are and how many distinct pairs of widths it found.
    static const char script[] = R"py(
import sys, unicodedata
def width(text):
    return sum(0 if unicodedata.combining(c) else
               2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
lines = sys.stdin.read().split("\n")[:-2]
# Where each line's entries column ends, and the whole line's width.
ends = set()
for line in lines:
    entries_end = len(line.rstrip()) - len(line.rstrip().split(" ")[-1])
    ends.add((width(line[:entries_end].rstrip()), width(line)))
print(len(lines), len(ends))
)py";
    // The table goes to Python on standard input; the script is the only argument after `-c`.
    const ProcessResult checked =
        test_support::run_process("/usr/bin/python3", {"-c", script}, {}, result.out);
    // "5 1" means five lines with a single pair of widths between them: every row's Entries column
    // ends at the same column and every line is equally wide.
    EXPECT_EQ(checked.out, "5 1\n") << result.out;
    EXPECT_NE(result.out.find("音楽のライブラリ"), std::string::npos) << result.out;
}

// LANGUAGE is a colon-separated list searched for a supported language: in "fr:nl", French is
// passed over and Dutch is used. LC_ALL outranks LANG. An unsupported LC_MESSAGES gives English,
// not LANG's German. `--language` outranks everything. Each expected line is matched as a
// substring, so shorter ones check only its start.
TEST(CliLanguage, ComesFromTheOptionElseTheEnvironmentElseEnglish) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    // Each case holds environment changes, extra arguments, and the start of the expected finished
    // line.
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
    // The arguments are rebuilt for every case because `extra` differs, and the file is only read
    // by `scan`, so all cases can share it.
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"scan", "--sqlite", test_support::utf8(file)};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const ProcessResult result = cli(arguments, c.environment);
        EXPECT_EQ(result.status, 0) << result.error;
        EXPECT_NE(result.out.find(c.finished), std::string::npos) << c.finished << "\n"
                                                                  << result.out;
    }
}

// `core_scan` runs before the CLI, so `before` records the orphans that the clean command is
// expected to back up and delete.
TEST(CliClean, WithYesDeletesTheOrphansAfterABackupSetAndReportsThemAsJson) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    make_awkward_database(file);
    const ScanResult before = core_scan(file);
    // The backup folder does not exist yet and its name holds a blank and Cyrillic letters. The
    // clean command has to create it, and the JSON has to name its files unchanged.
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
    // The scan part ends where the `deleted` key begins. The count 4 matches the four orphans of
    // `make_awkward_database`.
    const std::size_t deleted = json.find(",\n\"deleted\":4,\"backup_files\":[");
    ASSERT_NE(deleted, std::string::npos) << json;
    // Skips the object's first eight bytes, the opening before the scan document, and passes only
    // the scan document up to the deleted count to the parser. That document must match the
    // records of the scan taken before the clean.
    EXPECT_EQ(parsed_json(json.substr(8, deleted - 8)), record_lines(before));
    for (const fs::path& backup : files) {
        EXPECT_NE(json.find("\"" + test_support::utf8(backup) + "\""), std::string::npos) << backup;
    }
    // The copy in the set is the database as it was.
    const auto copy = std::find_if(files.begin(), files.end(),
                                   [](const fs::path& f) { return f.extension() == ".db"; });
    ASSERT_NE(copy, files.end());
    // Scanning the `.db` file in the set gives the same records as the live database before
    // cleaning, so the copy was taken before any row was deleted.
    EXPECT_EQ(core_scan(*copy), before);
}

// Forces German with `--language de`, so the exact text below is the German form of the finished
// message.
TEST(CliClean, TextSaysWhatWasCleanedAndWhereTheBackupIs) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    const fs::path backups = dir / "backups";
    const ProcessResult result =
        cli({"clean", "--sqlite", test_support::utf8(file), "--yes", "--backup-folder",
             test_support::utf8(backups), "--language", "de"});
    ASSERT_EQ(result.status, 0) << result.error;
    // "\nBackup " is eight characters, so the 22-character stamp starts eight bytes after its
    // match. Taking the stamp from the output lets the expected line be built in full.
    const std::string stamp = result.out.substr(result.out.find("\nBackup ") + 8, 22);
    EXPECT_EQ(result.out, "3 Einträge bereinigt. Backup: " + test_support::utf8(backups) +
                              "\nBackup " + stamp + "; zurückholen mit:\n" +
                              "  sonavelt-library-cleaner-cli restore --sqlite " +
                              test_support::utf8(file) + " --backup-folder " +
                              test_support::utf8(backups) + " --set " + stamp + "\n");
    // A second run finds nothing and writes nothing.
    const ProcessResult again = cli({"clean", "--sqlite", test_support::utf8(file), "--yes",
                                     "--backup-folder", test_support::utf8(backups)});
    EXPECT_EQ(again.status, 0) << again.error;
    // The second clean reports nothing to clean; the unchanged count of four files shows it also
    // wrote no new set.
    EXPECT_EQ(again.out, "No orphaned entries found.\n");
    EXPECT_EQ(files_in(backups).size(), 4u);
}

// The command clean prints puts the set back as a shell runs it, from any folder, whatever the
// names hold.
TEST(CliClean, NamesTheSetAndTheCommandThatPutsItBack) {
    // The folder name holds an apostrophe and a literal `$HOME`, and the file name holds
    // parentheses. The printed restore command must quote all of these for a shell.
    TempDir dir;
    const fs::path folder = dir / "Jürgen's Musik $HOME";
    fs::create_directories(folder);
    const fs::path file = folder / "Bibliothek (alt).db";
    test_support::make_library_database(file);
    const std::string before = test_support::dump_tables(file);
    const fs::path backups = folder / "Sicherung 'eins'";
    // The names are passed as `$1`..`$4` positional parameters after "sh", which becomes `$0`, so
    // the shell substitutes them without re-reading their quotes or `$`. The program gets relative
    // paths from inside `folder`.
    const ProcessResult cleaned = test_support::run_process(
        "/bin/sh",
        {"-c", "cd \"$1\" && exec \"$2\" clean --sqlite \"$3\" --yes --backup-folder \"$4\"", "sh",
         test_support::utf8(folder), kProgram, "Bibliothek (alt).db", "Sicherung 'eins'"},
        plain_environment());
    ASSERT_EQ(cleaned.status, 0) << cleaned.error;
    // The two leading blanks of the restore line are part of the search text; `command + 2` skips
    // them, and the line is cut at its newline.
    const std::size_t command = cleaned.out.find("  sonavelt-library-cleaner-cli restore ");
    ASSERT_NE(command, std::string::npos) << cleaned.out;
    std::string line = cleaned.out.substr(command + 2);
    line = line.substr(0, line.find('\n'));
    // The record's stamp, the one the JSON of a cleanup names too.
    const std::vector<fs::path> files = files_in(backups);
    ASSERT_EQ(files.size(), 4u);
    // The printed command ends in `--set STAMP`, so its last 22 characters are the stamp, and a
    // `.rows` file of that stamp must exist in the backup folder.
    const std::string stamp = line.substr(line.size() - 22);
    EXPECT_TRUE(fs::exists(backups / ("deleted-rows-" + stamp + ".rows"))) << line;
    EXPECT_NE(cleaned.out.find("Backup set " + stamp + "; to put it back:\n"), std::string::npos)
        << cleaned.out;
    // The clean must have changed the database; otherwise the restore check below would pass even
    // if nothing was put back.
    ASSERT_NE(test_support::dump_tables(file), before);
    // Run from another folder, with the program's folder first on the path.
    const ProcessResult restored =
        test_support::run_process("/bin/sh",
                                  {"-c", "cd / && PATH=\"$1:$PATH\" && " + line + " --yes", "sh",
                                   test_support::utf8(fs::path(kProgram).parent_path())},
                                  plain_environment());
    // The copied line is pasted unquoted into `sh -c` and run from `/`. It works only if the
    // command names the file and folder so that they resolve from any folder, and if its quoting
    // survives the shell. The PATH prefix makes the bare program name in the line find the built
    // program.
    ASSERT_EQ(restored.status, 0) << line << "\n" << restored.error;
    EXPECT_EQ(test_support::dump_tables(file), before);
}

// The set's stamp is read from the JSON by a real JSON parser, not from the text output.
TEST(CliClean, JsonNamesTheStampThatRestoreTakes) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    const fs::path backups = dir / "backups";
    const std::vector<std::string> arguments = {
        "clean", "--sqlite",        test_support::utf8(file),
        "--yes", "--backup-folder", test_support::utf8(backups),
        "--json"};
    const ProcessResult result = cli(arguments);
    ASSERT_EQ(result.status, 0) << result.error;
    // `print` adds a newline after the stamp, which `substr(0, 22)` removes.
    static const char script[] = "import json, sys; print(json.load(sys.stdin)[\"stamp\"])";
    const ProcessResult stamp =
        test_support::run_process("/usr/bin/python3", {"-c", script}, {}, result.out);
    ASSERT_EQ(stamp.status, 0) << result.out;
    // The stamp is checked by finding the set's `.rows` file in the backup folder.
    EXPECT_TRUE(fs::exists(backups / ("deleted-rows-" + stamp.out.substr(0, 22) + ".rows")))
        << result.out;
    // Nothing orphaned: no set, and no stamp.
    const ProcessResult again = cli(arguments);
    // With nothing orphaned, the second run writes no set and reports a JSON null as the stamp,
    // not an empty string.
    EXPECT_NE(again.out.find(",\"stamp\":null}"), std::string::npos) << again.out;
}

// The program with its standard output made `redirection` by the shell ("> /dev/full", ">&-").
ProcessResult cli_with_output(const std::string& redirection,
                              const std::vector<std::string>& arguments) {
    // Inside `sh -c`, `$0` is the program (the argument after the script) and `"$@"` are the
    // arguments that follow. `exec` replaces the shell, so the status returned is the program's
    // own, and the redirection applies only to the program's standard output.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" " + redirection, kProgram};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return test_support::run_process("/bin/sh", shell, plain_environment());
}

// Writing to /dev/full fails with "No space left on device"; `>&-` starts the program with
// standard output closed, which gives "Bad file descriptor". In each case the exit status is 1.
TEST(CliOutput, ALostOutputFailsAndACleanupSaysOnStandardErrorThatItRan) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    const fs::path backups = dir / "backups";
    test_support::make_library_database(file);
    const std::vector<std::string> scan = {"scan", "--sqlite", test_support::utf8(file), "--json"};
    // Each case holds the shell redirection, the arguments, and the start of what standard error
    // must say after the error prefix.
    const struct {
        const char* redirection;
        std::vector<std::string> arguments;
        std::string told;
    } cases[] = {
        {"> /dev/full", scan, "Cannot write the output: No space left on device\n"},
        {">&-", scan, "Cannot write the output: Bad file descriptor\n"},
        {"> /dev/full", {"--help"}, "Cannot write the output: No space left on device\n"},
        {"> /dev/full",
         {"clean", "--sqlite", test_support::utf8(file), "--yes", "--backup-folder",
          test_support::utf8(backups), "--json"},
         "Cannot write the output: No space left on device\nCleaned 3 entries. Backup: " +
             test_support::utf8(backups) + "\nBackup set "},
    };
    for (const auto& c : cases) {
        const ProcessResult result = cli_with_output(c.redirection, c.arguments);
        EXPECT_EQ(result.status, 1) << c.redirection << " " << c.arguments[0];
        const std::string told = "sonavelt-library-cleaner-cli: error: " + c.told;
        // After a cleanup the lines go on with its set and the command that puts it back.
        if (c.arguments[0] == "clean") {
            // When the cleanup ran but its JSON could not be written, standard error still reports
            // the cleaned count, the backup folder, the set, and a restore command, because the
            // deletion already happened.
            EXPECT_TRUE(result.error.starts_with(told)) << result.error;
            EXPECT_NE(result.error.find(" restore --sqlite "), std::string::npos) << result.error;
        } else {
            EXPECT_EQ(result.error, told) << c.arguments[0];
        }
    }
    // The clean case leaves no orphans behind: a lost output does not undo the committed cleanup.
    EXPECT_EQ(core_scan(file).orphan_count(), 0u);
}

// Without `--yes`, clean must ask, and a standard input that is not a terminal is refused. This
// includes a piped "yes\n", which is not taken as an answer.
TEST(CliClean, WithoutATerminalAndWithoutYesRefusesAndChangesNothing) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    const std::string before = test_support::dump_tables(file);
    const fs::path backups = dir / "backups";
    // The two inputs are none, and the text "yes\n" fed through a pipe.
    for (const std::optional<std::string>& input :
         {std::optional<std::string>(), std::optional<std::string>("yes\n")}) {
        const ProcessResult result = cli({"clean", "--sqlite", test_support::utf8(file),
                                          "--backup-folder", test_support::utf8(backups)},
                                         {}, input);
        // Status 2 is a usage error; nothing goes to standard output, and the message points to
        // `--yes`.
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.error.find("standard input is not a terminal"), std::string::npos)
            << result.error;
        EXPECT_NE(result.error.find("--yes"), std::string::npos) << result.error;
    }
    EXPECT_EQ(test_support::dump_tables(file), before);
    EXPECT_FALSE(fs::exists(dir / "new"));
}

// The answers end in "\r", what Enter sends on a terminal. An empty answer means no. The English
// "y" and "yes" are accepted in every language, and an answer that is neither yes nor no repeats
// the question.
TEST(CliClean, AsksOnTheTerminalInTheLanguageWithNoTheDefault) {
    // Each answer in turn; one that is neither yes nor no is asked again.
    const struct {
        std::string language;
        std::string question;
        std::vector<std::string> answers;
        bool cleaned;
    } cases[] = {
        {"en", "Continue? [y/N] ", {"\r"}, false},
        {"en", "Continue? [y/N] ", {"n\r"}, false},
        {"en", "Continue? [y/N] ", {"Yes\r"}, true},
        {"de", "Fortfahren? [j/N] ", {"j\r"}, true},
        {"de", "Fortfahren? [j/N] ", {"y\r"}, true},
        {"de", "Fortfahren? [j/N] ", {"Nein\r"}, false},
        {"de", "Fortfahren? [j/N] ", {"vielleicht\r", "JA\r"}, true},
        {"nl", "Doorgaan? [j/N] ", {"ja\r"}, true},
        {"nl", "Doorgaan? [j/N] ", {"nee\r"}, false},
        {"bg", "Продължаване? [д/Н] ", {"Да\r"}, true},
        {"bg", "Продължаване? [д/Н] ", {"не\r"}, false},
        {"bg", "Продължаване? [д/Н] ", {"y\r"}, true},
        {"bg", "Продължаване? [д/Н] ", {"yes\r"}, true},
        {"bg", "Продължаване? [д/Н] ", {"ок\r", "x\r", "Н\r"}, false},
        {"bg", "Продължаване? [д/Н] ", {"maybe\r", "д\r"}, true},
    };
    // Only German and Bulgarian cases give more than one answer, so only they need the text of the
    // repeated question. `at` is reached only after the first answer.
    const std::map<std::string, std::string> asked_again = {
        {"de", "Bitte mit ja oder nein antworten. [j/N] "},
        {"bg", "Моля, отговорете с да или не. [д/Н] "}};
    for (const auto& c : cases) {
        // The trace names the language and final answer, so a failure shows which case it came
        // from.
        SCOPED_TRACE(c.language + " " + c.answers.back());
        TempDir dir;
        const fs::path file = dir / "t.db";
        test_support::make_library_database(file);
        const std::string before = test_support::dump_tables(file);
        const fs::path backups = dir / "backups";
        TerminalSession session(kProgram,
                                {"clean", "--sqlite", test_support::utf8(file), "--backup-folder",
                                 test_support::utf8(backups), "--language", c.language},
                                plain_environment());
        // `wait_for` blocks until the text appears on the pseudo-terminal's screen. A failure
        // prints everything shown so far.
        ASSERT_TRUE(session.wait_for(c.question)) << session.screen();
        // The question is asked about the scan that the terminal shows above it.
        EXPECT_NE(session.screen().find("Rock"), std::string::npos) << session.screen();
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            if (i > 0) {
                ASSERT_TRUE(session.wait_for(asked_again.at(c.language))) << session.screen();
            }
            // Each answer after the first is typed only once the repeated question is visible, so
            // no answer is read before the program asks.
            session.type(c.answers[i]);
        }
        const int status = session.finish();
        // Status 0 means the cleanup ran; 2 means the user declined.
        EXPECT_EQ(status, c.cleaned ? 0 : 2) << session.screen();
        EXPECT_EQ(test_support::dump_tables(file) == before, !c.cleaned);
        // The backup folder is created only after a yes, so a refusal leaves the file system as it
        // was.
        EXPECT_EQ(fs::exists(backups), c.cleaned);
        if (!c.cleaned) {
            const std::string cancelled = c.language == "de" ? "Abgebrochen; es wurde nichts"
                                          : c.language == "bg" ? "Отказано; нищо не е променено."
                                          : c.language == "nl" ? "Geannuleerd; er is niets"
                                                               : "Cancelled; nothing was changed.";
            EXPECT_NE(session.screen().find(cancelled), std::string::npos) << session.screen();
        }
    }
}

// On a terminal, a scan draws a progress bar that reaches "] 100 %". With `--json` on the same
// terminal, no percent sign appears at all.
TEST(CliProgress, ShowsOnATerminalOnlyAndNeverWithJson) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    {
        TerminalSession session(kProgram, {"scan", "--sqlite", test_support::utf8(file)},
                                plain_environment());
        EXPECT_EQ(session.finish(), 0);
        // The screen is read after `finish`, so it holds everything the run drew.
        EXPECT_NE(session.screen().find("] 100 %"), std::string::npos) << session.screen();
    }
    {
        TerminalSession session(kProgram, {"scan", "--sqlite", test_support::utf8(file), "--json"},
                                plain_environment());
        EXPECT_EQ(session.finish(), 0);
        // Any " %" on the screen would mean a progress line leaked into the JSON run.
        EXPECT_EQ(session.screen().find(" %"), std::string::npos) << session.screen();
    }
}

// Both failures exit with status 1, and the message is in the chosen language. The file is a text
// file that is not a database: the program names the path and adds SQLite's own reason in
// parentheses. The missing path is reported by the folder that does not exist rather than by the
// file.
TEST(CliUsage, AFailureTheUserCanMendIsToldAsTheWindowTellsItInTheSessionsLanguage) {
    TempDir dir;
    // A text file in the format of a system password list, so it exists and is readable but is not
    // an SQLite database.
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
        // Scan alone is enough: the database is opened before anything else runs.
        const ProcessResult result = cli({"scan", "--sqlite", c.file, "--language", c.language});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.error, "sonavelt-library-cleaner-cli: error: " + c.told);
    }
}

// Status 0 is success with nothing on standard error. Status 1 is a failure of the run, reported
// with the core's message after the program's name. Status 2 is a usage error: prefix, message,
// and a closing line pointing to the help.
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
    // Each case shows its last argument and standard error when the status differs.
    for (const auto& c : cases) {
        const ProcessResult result = cli(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments.back() << ": " << result.error;
        // Only status-1 messages are compared in full; usage messages are matched as substrings
        // between the fixed prefix and the help line.
        if (c.status == 1) {
            // The core's own message, as the window shows it, after the program's name.
            EXPECT_EQ(result.error, "sonavelt-library-cleaner-cli: error: " + c.message);
        } else if (c.status == 2) {
            EXPECT_TRUE(result.error.starts_with("sonavelt-library-cleaner-cli: error: "))
                << result.error;
            EXPECT_TRUE(
                result.error.ends_with("\nTry 'sonavelt-library-cleaner-cli help' for more.\n"))
                << result.error;
            EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
        } else {
            EXPECT_EQ(result.error, "");
        }
    }
}

// `--help` and `help` print the same usage text on standard output with nothing on standard error;
// `--version` and `-V` print one version line and exit with 0.
TEST(CliUsage, HelpPrintsTheUsageAndVersionTheVersion) {
    const ProcessResult help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with(
        "Usage: sonavelt-library-cleaner-cli scan       CONNECTION [--entries] [--json]\n"))
        << help.out;
    // The `help` command with no command name prints the same text as `--help`.
    EXPECT_EQ(cli({"help"}).out, help.out);
    for (const char* option : {"--mysql-password-file", "--backup-folder", "--set", "--language",
                               "SONAVELT_MYSQL_PASSWORD"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.error, "");
    for (const char* option : {"--version", "-V"}) {
        const ProcessResult version = cli({option});
        EXPECT_EQ(version.status, 0);
        // The whole line is compared, so the program's name and version must match exactly.
        EXPECT_EQ(version.out, "sonavelt-library-cleaner-cli 1.0.0\n");
    }
}

// help COMMAND: the command's usage line, what it does and only the options it takes.
TEST(CliUsage, HelpForOneCommand) {
    // `with` lists parts that a command's help must contain; `without` lists other commands'
    // options and usage lines that must not appear in it.
    const struct {
        std::string command;
        std::string usage;
        std::vector<std::string> with, without;
    } cases[] = {
        {"scan",
         "Usage: sonavelt-library-cleaner-cli scan       CONNECTION [--entries] [--json]\n",
         {"--entries", "--sqlite FILE", "--mysql-password-file", "--language"},
         {"--yes", "--set", "--backup-folder", "restore    CONNECTION"}},
        {"delete-set",
         "Usage: sonavelt-library-cleaner-cli delete-set CONNECTION --set STAMP|latest [--yes] "
         "[--backup-folder DIR] [--json]\n",
         {"--set STAMP|latest", "or latest for this database's newest one", "--yes, -y",
          "delete the files of the backup set"},
         {"--entries", "scan       CONNECTION"}},
    };
    for (const auto& c : cases) {
        const ProcessResult help = cli({"help", c.command});
        EXPECT_EQ(help.status, 0) << help.error;
        EXPECT_TRUE(help.out.starts_with(c.usage)) << help.out;
        for (const std::string& part : c.with) {
            EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
        }
        for (const std::string& part : c.without) {
            EXPECT_EQ(help.out.find(part), std::string::npos) << part << "\n" << help.out;
        }
    }
    // An unknown command after help is a usage error with status 2, followed by the help hint.
    const ProcessResult unknown = cli({"help", "frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.error.find("Unknown command: frobnicate\nTry"), std::string::npos);
    // "delete-st" is close to "delete-set", so the German message suggests that name on its own
    // line.
    const ProcessResult typo = cli({"help", "delete-st", "--language", "de"});
    EXPECT_EQ(typo.status, 2);
    EXPECT_NE(typo.error.find("Unbekannter Befehl: delete-st\nMeinten Sie delete-set?\n"),
              std::string::npos)
        << typo.error;
}

// A typo is answered with the name meant; a name too far from any is not guessed at.
TEST(CliUsage, SuggestsTheCloseName) {
    // The last case, "--frobnicate", is close to no option, so the message goes straight to the
    // help hint without a guess.
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    const std::string db = test_support::utf8(file);
    const struct {
        std::vector<std::string> arguments;
        std::string language;
        std::string message;
    } cases[] = {
        {{"scan", "--sqlite", db, "--jsno"},
         "en",
         "Unknown option: --jsno\nDid you mean --json?\n"},
        {{"scan", "--sqlite", db, "--entires"},
         "de",
         "Unbekannte Option: --entires\nMeinten Sie --entries?\n"},
        {{"clean", "--sqlite", db, "--backup-foldr", "x"},
         "bg",
         "Непозната опция: --backup-foldr\nИмахте предвид --backup-folder?\n"},
        {{"scna", "--sqlite", db}, "nl", "Onbekende opdracht: scna\nBedoelde u scan?\n"},
        {{"delete-sets", "--sqlite", db},
         "en",
         "Unknown command: delete-sets\nDid you mean delete-set?\n"},
        {{"scan", "--sqlite", db, "--frobnicate"}, "en", "Unknown option: --frobnicate\nTry"},
    };
    // The language is appended after the other arguments, so it takes effect even when an earlier
    // argument is the one that fails.
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--language", c.language});
        const ProcessResult result = cli(arguments);
        EXPECT_EQ(result.status, 2);
        // Matched from "error: " on, so the program-name prefix does not need to be repeated in
        // each case.
        EXPECT_NE(result.error.find("error: " + c.message), std::string::npos) << result.error;
    }
}

// Every message of a session in its language, the usage errors included.
TEST(CliUsage, MessagesInTheSessionsLanguage) {
    // Every case is a usage error with status 2. The language comes from `--language`, from
    // `--language=nl` written as one argument, from LANG, or from LANGUAGE. Port 0 is out of the
    // allowed 1 to 65535 range, just as 70000 is.
    TempDir dir;
    const fs::path file = dir / "t.db";
    test_support::make_library_database(file);
    const std::string db = test_support::utf8(file);
    const struct {
        std::vector<std::string> arguments;
        EnvironmentChanges environment;
        std::string message;
    } cases[] = {
        {{"scan", "--sqlite", db, "--yes", "--language", "de"},
         {},
         "error: --yes passt nicht zu scan\nMehr dazu: sonavelt-library-cleaner-cli help\n"},
        {{"scan", "--sqlite", db, "--yes"},
         {{"LANG", "bg_BG.UTF-8"}},
         "error: --yes не се използва с scan\nПовече: sonavelt-library-cleaner-cli help\n"},
        {{"restore", "--sqlite", db, "--language=nl"}, {}, "error: restore verwacht --set STAMP"},
        {{"scan", "--language", "bg"}, {}, "error: Не е зададена база данни"},
        {{"clean", "--sqlite", db, "--language", "de"},
         {},
         "error: clean fragt nach, bevor es die Datenbank ändert"},
        {{"delete-set", "--sqlite", db, "--set", "x", "--yes", "--language", "bg"},
         {},
         "error: --set приема отметка от вида YYYYmmdd-HHMMSS-ffffff"},
        {{"scan", "--mysql-host", "h", "--mysql-database", "d", "--mysql-user", "u", "--mysql-port",
          "0"},
         {{"LANGUAGE", "de"}},
         "error: --mysql-port nimmt eine ganze Zahl von 1 bis 65535"},
    };
    // Each case is matched as a substring of standard error.
    for (const auto& c : cases) {
        const ProcessResult result = cli(c.arguments, c.environment);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    }
}

// With --json a failure is one JSON object on standard output too, as well as on standard
// error for the person.
TEST(CliUsage, JsonFailureIsOneObjectOnStandardOutput) {
    // The missing file's name contains double quotes, so the JSON error text must escape them for
    // Python to read the object back.
    TempDir dir;
    const fs::path missing = dir / "missing \"q\".db";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string error;
    } cases[] = {
        {{"scan", "--sqlite", test_support::utf8(missing), "--json"},
         1,
         "There is no file " + test_support::utf8(missing) + ". Check the path and the file name."},
        {{"scan", "--json", "--language", "de"}, 2, "Keine Datenbank angegeben"},
        {{"clean", "--sqlite", test_support::utf8(missing), "--json"},
         2,
         "clean asks before it changes the database"},
    };
    // Prints the sorted keys and the status on the first line, then the error text. The object is
    // expected to have exactly the keys error and exit_status.
    static const char script[] = R"py(
import json, sys
d = json.load(sys.stdin)
print(sorted(d.keys()), d["exit_status"])
print(d["error"])
)py";
    for (const auto& c : cases) {
        const ProcessResult result = cli(c.arguments);
        EXPECT_EQ(result.status, c.status);
        const ProcessResult parsed =
            test_support::run_process("/usr/bin/python3", {"-c", script}, {}, result.out);
        ASSERT_EQ(parsed.status, 0) << result.out;
        // `starts_with` allows for more text after the message; standard error carries the same
        // text after the usual prefix.
        EXPECT_TRUE(parsed.out.starts_with("['error', 'exit_status'] " + std::to_string(c.status) +
                                           "\n" + c.error))
            << parsed.out;
        EXPECT_NE(result.error.find("sonavelt-library-cleaner-cli: error: " + c.error),
                  std::string::npos)
            << result.error;
    }
}

// The listing covers only `file`'s two sets, newest first. The other database's set in the same
// folder must not appear in text or JSON.
TEST(CliBackups, ListsTheSetsOfThisDatabaseNewestFirst) {
    const TwoDatabasesSets sets;
    const fs::path &file = sets.file, &backups = sets.backups;
    const std::string &first = sets.first, &second = sets.second, &foreign = sets.foreign;
    // Stamps have a fixed width and run from year to microsecond, so comparing them as strings
    // orders them by time.
    ASSERT_LT(first, second);
    const std::vector<std::string> arguments = {"backups", "--sqlite", test_support::utf8(file),
                                                "--backup-folder", test_support::utf8(backups)};
    const ProcessResult text = cli(arguments);
    ASSERT_EQ(text.status, 0) << text.error;
    // The size is what the set's files take, right-aligned under its heading.
    const auto size = [&](const std::string& stamp) {
        return library_cleaner::size_text("en", library_cleaner::backup_set_size(backups, stamp));
    };
    // The Size column is as wide as the widest size text, and never narrower than its four-letter
    // heading. Every cell, the heading included, is padded on the left to that width.
    const std::size_t size_width = std::max({size(first).size(), size(second).size(), 4ul});
    const auto padded = [&](const std::string& text) {
        return std::string(size_width - text.size(), ' ') + text;
    };
    // Turns a stamp YYYYmmdd-HHMMSS-ffffff into "YYYY-mm-dd HH:MM:SS", skipping the dash at index
    // 8 and dropping the microseconds.
    const auto shown_time = [](const std::string& stamp) {
        return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
               stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
    };
    EXPECT_EQ(text.out, "--set                   Cleaned on           Entries  " + padded("Size") +
                            "  Libraries\n" + second + "  " + shown_time(second) + "        1  " +
                            padded(size(second)) + "  Jazz\n" + first + "  " + shown_time(first) +
                            "        3  " + padded(size(first)) + "  Rock, Ärger\n");
    // A real set takes some bytes, so the size column cannot pass by showing zero for both.
    EXPECT_GT(library_cleaner::backup_set_size(backups, first), 0u);
    // The first as a cleanup leaves its set when it is killed before its commit.
    test_support::write_file(library_cleaner::unfinished_cleanup_path(backups, first), "");
    // With the unfinished-cleanup marker present, the first set's entry count is followed by
    // "(cleanup did not finish)". The marker is still there for the JSON run below, which
    // therefore reports the first set as not committed.
    const ProcessResult marked = cli(arguments);
    EXPECT_NE(
        marked.out.find("  3 (cleanup did not finish)  " + padded(size(first)) + "  Rock, Ärger\n"),
        std::string::npos)
        << marked.out;
    std::vector<std::string> json_arguments = arguments;
    json_arguments.push_back("--json");
    const ProcessResult json = cli(json_arguments);
    ASSERT_EQ(json.status, 0) << json.error;
    static const char script[] = R"py(
import json, sys
for s in json.load(sys.stdin):
    print(s["stamp"], s["created_at"], s["entries"], s["committed"], s["size"],
          "|".join(s["libraries"]))
)py";
    const ProcessResult parsed =
        test_support::run_process("/usr/bin/python3", {"-c", script}, {}, json.out);
    // The same conversion as `shown_time`, but in ISO form with a "T" and the six microsecond
    // digits.
    const auto created_at = [](const std::string& stamp) {
        return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + "T" +
               stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2) + "." +
               stamp.substr(16, 6);
    };
    const auto bytes = [&](const std::string& stamp) {
        return std::to_string(library_cleaner::backup_set_size(backups, stamp));
    };
    // The expected lines are newest first. Python prints the booleans as True and False: the
    // second set is committed, while the first carries the marker. The size is in bytes, and the
    // library names are joined with "|".
    EXPECT_EQ(parsed.out, second + " " + created_at(second) + " 1 True " + bytes(second) +
                              " Jazz\n" + first + " " + created_at(first) + " 3 False " +
                              bytes(first) + " Rock|Ärger\n");
    // The other database's stamp appears nowhere in the JSON.
    EXPECT_EQ(json.out.find(foreign), std::string::npos);
}

// The backup folder does not exist, which is reported as having no set of this database, with
// status 0, not as an error.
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
    // JSON gives an empty array rather than a message.
    EXPECT_EQ(json.out, "[]\n");
}

// The first restore puts all four back. Run again, it finds them present and leaves them alone
// ("kept" 4, "restored" 0), and the database does not change either time.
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
    // The text names both counts, even when the second is zero.
    EXPECT_EQ(restored.out, "Put back 4 entries. 0 were there already and were left alone.\n");
    EXPECT_EQ(test_support::dump_tables(file), before);
    std::vector<std::string> again = arguments;
    again.push_back("--json");
    const ProcessResult second = cli(again);
    EXPECT_EQ(second.status, 0) << second.error;
    // The JSON repeats the stamp, so a script can tell which set the counts belong to.
    EXPECT_EQ(second.out, "{\"stamp\":\"" + stamp + "\",\"restored\":0,\"kept\":4}\n");
    EXPECT_EQ(test_support::dump_tables(file), before);
}

// The folder holds a named pipe whose name looks like a set's rows file. Listing and restore each
// report it once on standard error and still handle the real set, with status 0.
TEST(CliRestore, AFileTheListCannotReadIsNamedOnceAndTheSetBesideItGoesBack) {
    TempDir dir;
    const fs::path file = dir / "t.db";
    const fs::path backups = dir / "backups";
    test_support::make_library_database(file);
    const std::string before = test_support::dump_tables(file);
    const std::string stamp = clean_into(file, backups);
    // Its stamp differs from the real set's, so the pipe stands for a separate set, not a file of
    // the real one.
    const fs::path pipe = backups / "deleted-rows-20261216-120000-000001.rows";
    // Makes the named pipe; `mkfifo` returns 0 on success. A read of it would block, so it must be
    // skipped rather than opened.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string told = "Skipped " + test_support::utf8(pipe) + ": not a regular file\n";
    const std::vector<std::string> database = {"--sqlite", test_support::utf8(file),
                                               "--backup-folder", test_support::utf8(backups)};
    std::vector<std::string> backups_command = {"backups", "--json"};
    backups_command.insert(backups_command.end(), database.begin(), database.end());
    // The listing still contains the real set's stamp.
    const ProcessResult listed = cli(backups_command);
    EXPECT_EQ(listed.status, 0) << listed.error;
    EXPECT_EQ(listed.error, told);
    EXPECT_NE(listed.out.find(stamp), std::string::npos) << listed.out;
    std::vector<std::string> restore_command = {"restore", "--set", stamp, "--yes"};
    restore_command.insert(restore_command.end(), database.begin(), database.end());
    const ProcessResult restored = cli(restore_command);
    EXPECT_EQ(restored.status, 0) << restored.error;
    EXPECT_EQ(restored.error, told);
    EXPECT_EQ(test_support::dump_tables(file), before);
}

// Even with `--yes`, three kinds of set are refused and the database is left as it was. A set made
// from another database is refused with status 2. A well-formed stamp with no set is status 1. A
// path that is not a stamp is status 2, caught before any file is looked up.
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
    // The same command is run for each case, with only `--set` changing.
    for (const auto& c : cases) {
        const ProcessResult result =
            cli({"restore", "--sqlite", test_support::utf8(file), "--set", c.set, "--yes",
                 "--backup-folder", test_support::utf8(backups)});
        EXPECT_EQ(result.status, c.status) << c.set;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    }
    EXPECT_EQ(test_support::dump_tables(file), before);
}

// For a set made from another database, the program first asks about that, naming both files. Only
// after a yes does it ask the usual question. Each case gives the answers in that order, and the
// empty answer counts as no.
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
        // The trace shows the foreign flag as 0 or 1 and how many answers the case gives.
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
        // The foreign question comes first and takes the first answer; a no ends the session
        // there.
        if (c.foreign) {
            ASSERT_TRUE(session.wait_for("This backup set was made from " +
                                         test_support::utf8(other) + ", not from " +
                                         test_support::utf8(file)))
                << session.screen();
            ASSERT_TRUE(session.wait_for("all the same? [y/N] ")) << session.screen();
            session.type(c.answers[0]);
        }
        // The usual question is reached for the program's own set, or for a foreign set after a
        // first yes. It always takes the last answer.
        if (!c.foreign || c.answers.size() > 1) {
            ASSERT_TRUE(session.wait_for("3 entries of the cleanup of ")) << session.screen();
            ASSERT_TRUE(session.wait_for("Continue? [y/N] ")) << session.screen();
            session.type(c.answers.back());
        }
        // Status 0 means the rows were put back; 2 means the user declined at either question.
        EXPECT_EQ(session.finish(), c.restored ? 0 : 2) << session.screen();
        EXPECT_EQ(test_support::dump_tables(file) == before, !c.restored);
    }
}

// latest is this database's newest set, not another database's newer one.
TEST(CliRestore, LatestIsThisDatabasesNewestSet) {
    // `latest` means this database's newest set. The other database's set, made last, is passed
    // over.
    TempDir dir;
    const fs::path file = dir / "t.db";
    const fs::path other = dir / "other.db";
    const fs::path backups = dir / "backups";
    test_support::make_library_database(file);
    test_support::make_library_database(other);
    clean_into(file, backups);
    const std::string after_first = test_support::dump_tables(file);
    test_support::run_sql(file, "INSERT INTO library_2 VALUES (9, 99, 'later.mp3');");
    const std::string before_second = test_support::dump_tables(file);
    const std::string newest = clean_into(file, backups);
    // Made after the second set of `file`, so it is the newest in the folder.
    clean_into(other, backups);
    const ProcessResult restored =
        cli({"restore", "--sqlite", test_support::utf8(file), "--set", "latest", "--yes",
             "--backup-folder", test_support::utf8(backups), "--json"});
    ASSERT_EQ(restored.status, 0) << restored.error;
    // Only the row of the second set goes back: one restored, none kept. The first set's three
    // rows stay deleted, so the database matches the state before the second cleanup.
    EXPECT_EQ(restored.out, "{\"stamp\":\"" + newest + "\",\"restored\":1,\"kept\":0}\n");
    EXPECT_EQ(test_support::dump_tables(file), before_second);
    // The two states differ, so the comparison above shows that the second set was chosen, not the
    // first.
    EXPECT_NE(after_first, before_second);
    // No set of this database: said so, in the language.
    TempDir empty;
    const ProcessResult none =
        cli({"restore", "--sqlite", test_support::utf8(file), "--set", "latest", "--yes",
             "--backup-folder", test_support::utf8(empty.path()), "--language", "bg"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.error, "sonavelt-library-cleaner-cli: error: В папката " +
                              test_support::utf8(empty.path()) +
                              " няма архив на тази база данни.\n");
}

// Every entry of a folder with what it holds, to see that nothing else changed.
std::map<fs::path, std::string> folder_contents(const fs::path& folder) {
    // Maps each path in the folder to its content, or to its link target for a symbolic link, so
    // any change shows up when two snapshots are compared.
    std::map<fs::path, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // For a link, the target is recorded instead of the content reached through it.
        contents[entry.path()] = entry.is_symlink()
                                     ? "link to " + fs::read_symlink(entry.path()).string()
                                     : test_support::read_file(entry.path());
    }
    return contents;
}

// delete-set removes only the four files of one set. The other set, the other database's set and
// an unrelated file stay, as do both databases. Refusals change nothing.
TEST(CliDeleteSet, RemovesTheNamedSetsFilesAndNothingElse) {
    const TwoDatabasesSets sets;
    const fs::path &file = sets.file, &other = sets.other, &backups = sets.backups;
    const std::string &first = sets.first, &second = sets.second, &foreign = sets.foreign;
    // A file that belongs to no set; it must survive every deletion.
    test_support::write_file(backups / "notes.txt", "mine");
    const std::string database = test_support::dump_tables(file);
    const std::string other_database = test_support::dump_tables(other);
    // The lambda always uses `file` with `--yes`; `extra` adds `--json` or a language.
    const auto delete_set = [&](const std::string& set, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {
            "delete-set", "--sqlite", test_support::utf8(file), "--set",
            set,          "--yes",    "--backup-folder",        test_support::utf8(backups)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return cli(arguments);
    };

    // latest: the second set, by its files; the JSON names each file and the bytes freed.
    std::map<fs::path, std::string> before = folder_contents(backups);
    // Measured before deleting, because the JSON reports the bytes freed.
    const std::uintmax_t size = library_cleaner::backup_set_size(backups, second);
    const ProcessResult json = delete_set("latest", {"--json"});
    ASSERT_EQ(json.status, 0) << json.error;
    static const char script[] = R"py(
import json, sys
d = json.load(sys.stdin)
print(d["stamp"], d["size"])
for f in d["deleted_files"]: print(f)
)py";
    const ProcessResult parsed =
        test_support::run_process("/usr/bin/python3", {"-c", script}, {}, json.out);
    std::string expected = second + " " + std::to_string(size) + "\n";
    // The four file names of a set: `%` is the stamp, and each name is looked for in the JSON in
    // this order.
    for (const char* form : {"tracks-before-cleanup-%.db", "orphaned-entries-%.json",
                             "deleted-rows-%.sql", "deleted-rows-%.rows"}) {
        std::string name = form;
        name.replace(name.find('%'), 1, second);
        expected += test_support::utf8(backups / name) + "\n";
        // `erase` returning 1 shows the file existed before the deletion. What remains in `before`
        // must then equal the folder afterwards.
        EXPECT_EQ(before.erase(backups / name), 1u) << name;
    }
    EXPECT_EQ(parsed.out, expected);
    EXPECT_EQ(folder_contents(backups), before);

    // By its stamp, in German; the other database's set is refused and stays.
    const std::uintmax_t first_size = library_cleaner::backup_set_size(backups, first);
    const ProcessResult text = delete_set(first, {"--language", "de"});
    ASSERT_EQ(text.status, 0) << text.error;
    EXPECT_EQ(text.out, "Backup " + first + " gelöscht: 4 Dateien, " +
                            library_cleaner::size_text("de", first_size) + ".\n");
    before = folder_contents(backups);
    // Refused with status 1 here; restore refuses the same kind of set with status 2.
    const ProcessResult refused = delete_set(foreign);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.error.find("The backup set " + foreign + " was made from " +
                           test_support::utf8(other) + ", not from " + test_support::utf8(file)),
        std::string::npos)
        << refused.error;
    // The first set is already gone, so a second deletion finds no such set. Neither refusal
    // touches the folder.
    const ProcessResult missing = delete_set(first);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.error.find("No backup set " + first), std::string::npos) << missing.error;
    EXPECT_EQ(folder_contents(backups), before);
    EXPECT_TRUE(fs::exists(backups / "notes.txt"));
    // The databases themselves are not touched.
    EXPECT_EQ(test_support::dump_tables(file), database);
    EXPECT_EQ(test_support::dump_tables(other), other_database);
}

// Each case sees the set's date and size before the question. An empty answer keeps the set; "j"
// and "y" delete it, "н" keeps it.
TEST(CliDeleteSet, AsksOnTheTerminalNamingTheDateAndSizeWithNoTheDefault) {
    const struct {
        std::string language;
        std::string question;
        std::string answer;
        bool deleted;
    } cases[] = {
        {"de", "Das Backup der Bereinigung vom ", "\r", false},
        {"de", "Das Backup der Bereinigung vom ", "j\r", true},
        {"bg", "Архивът от почистването на ", "y\r", true},
        {"bg", "Архивът от почистването на ", "н\r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + " " + c.answer);
        TempDir dir;
        const fs::path file = dir / "t.db";
        const fs::path backups = dir / "backups";
        test_support::make_library_database(file);
        const std::string stamp = clean_into(file, backups);
        const std::string size = library_cleaner::size_text(
            c.language, library_cleaner::backup_set_size(backups, stamp));
        // The German and Bulgarian date form: day.month.year followed by the time, taken from
        // stamp positions.
        const std::string date = stamp.substr(6, 2) + "." + stamp.substr(4, 2) + "." +
                                 stamp.substr(0, 4) + " " + stamp.substr(9, 2) + ":" +
                                 stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
        TerminalSession session(
            kProgram,
            {"delete-set", "--sqlite", test_support::utf8(file), "--set", "latest",
             "--backup-folder", test_support::utf8(backups), "--language", c.language},
            plain_environment());
        // The size is shown in the session's language through `size_text`, in brackets after the
        // date.
        ASSERT_TRUE(session.wait_for(c.question + date + " (" + size + ")")) << session.screen();
        ASSERT_TRUE(
            session.wait_for(c.language == "de" ? "Löschen? [j/N] " : "Да се изтрие ли? [д/Н] "))
            << session.screen();
        session.type(c.answer);
        EXPECT_EQ(session.finish(), c.deleted ? 0 : 2) << session.screen();
        // The set was the folder's only content, so a yes leaves no file and a no leaves all four.
        EXPECT_EQ(files_in(backups).size(), c.deleted ? 0u : 4u);
    }
}

// The MySQL password's sources, against the real server.
class CliMySQL : public ::testing::Test {
  protected:
    // Host, port, database and user for the test server; the password is never part of the
    // arguments, and each test supplies it separately.
    std::vector<std::string> connection() const {
        const test_support::MySQLServer& server = test_support::mysql_server();
        return {"--mysql-host",     server.host,      "--mysql-port", server.port.str(),
                "--mysql-database", database_.name(), "--mysql-user", server.user};
    }
    // A `scan` command with the connection and any extra arguments after it.
    std::vector<std::string> scan(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = {"scan"};
        for (const std::string& part : connection()) arguments.push_back(part);
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    // DECIMAL(30,0) keys hold values beyond 64 bits. The first row's track just passes the
    // unsigned 64-bit maximum and exists, so the row is kept. The second row's 30-digit track does
    // not exist and is the one orphan. The row with a NULL track is not counted, as with SQLite.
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
    // The test server's password.
    const std::string& password() const { return test_support::mysql_server().password; }

    // The test's own database, with the tables that `SetUp` makes.
    test_support::MySQLTestDatabase database_;
};

// JSON gives the 30-digit track id as a bare number, not as text or in exponent form. The records
// match a scan that the test makes through its own connection.
TEST_F(CliMySQL, JsonCarriesWholeNumbersBeyond64Bits) {
    const ProcessResult result = cli(scan({"--json"}), {{"SONAVELT_MYSQL_PASSWORD", password()}});
    ASSERT_EQ(result.status, 0) << result.error;
    const auto connection = database_.connection();
    const ScanResult records = core_scan(*connection);
    ASSERT_EQ(records.orphan_count(), 1u);
    EXPECT_EQ(parsed_json(result.out), record_lines(records));
    // The number is written without quotes.
    EXPECT_NE(result.out.find("\"track_id\":123456789012345678901234567890"), std::string::npos);
}

// Prints the English finished line.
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
    // Three files, one fewer than a SQLite cleanup writes.
    EXPECT_EQ(files_in(dir / "backups").size(), 3u);
}

// Cleans with JSON, takes the stamp from it, and restores. The server's dump then equals the one
// taken first.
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
    // Finds the last "deleted-rows-" name in the JSON; the stamp is its next 22 characters.
    const std::size_t at = cleaned.out.rfind("deleted-rows-");
    ASSERT_NE(at, std::string::npos) << cleaned.out;
    std::vector<std::string> restore = {"restore",         "--yes",
                                        "--set",           cleaned.out.substr(at + 13, 22),
                                        "--backup-folder", test_support::utf8(dir / "backups")};
    for (const std::string& part : connection()) restore.push_back(part);
    const ProcessResult restored = cli(restore, password_environment);
    ASSERT_EQ(restored.status, 0) << restored.error;
    // One entry goes back and none is already present.
    EXPECT_EQ(restored.out, "Put back 1 entries. 0 were there already and were left alone.\n");
    EXPECT_EQ(database_.dump(), before);
}

// The password is accepted from a file with mode 0600. A file that its group (0640) or everyone
// (0604) may read is refused with status 2 and no output, even when the password inside is right.
TEST_F(CliMySQL, PasswordFromAPrivateFileButNotFromOneOthersMayRead) {
    TempDir dir;
    const fs::path file = dir / "password";
    test_support::write_file(file, password() + "\n");
    ::chmod(file.c_str(), 0600);
    const ProcessResult ok = cli(scan({"--mysql-password-file", test_support::utf8(file)}));
    EXPECT_EQ(ok.status, 0) << ok.error;
    // Each mode opens the file to one more reader than its owner.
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

// A password file takes precedence over the environment variable. With the right password in the
// file and a wrong one in the environment, the run succeeds. The reverse fails with the server's
// "Access denied" and status 1.
TEST_F(CliMySQL, ThePasswordFileGoesBeforeTheEnvironment) {
    TempDir dir;
    const fs::path file = dir / "password";
    const struct {
        std::string in_file;
        std::string in_environment;
        int status;
    } cases[] = {{password(), "wrong", 0}, {"wrong", password(), 1}};
    for (const auto& c : cases) {
        // Each case starts from a fresh file before writing its password and setting mode 0600.
        fs::remove(file);
        test_support::write_file(file, c.in_file + "\n");
        ::chmod(file.c_str(), 0600);
        const ProcessResult result = cli(scan({"--mysql-password-file", test_support::utf8(file)}),
                                         {{"SONAVELT_MYSQL_PASSWORD", c.in_environment}});
        EXPECT_EQ(result.status, c.status) << c.in_file << result.error;
        if (c.status != 0) {
            EXPECT_NE(result.error.find("Access denied"), std::string::npos) << result.error;
        }
    }
    // And the help names them in that order.
    const std::string help = cli({"--help"}).out;
    // The help mentions the password file before the environment variable.
    EXPECT_LT(help.find("from --mysql-password-file"), help.find("SONAVELT_MYSQL_PASSWORD, else"))
        << help;
}

// Four argument forms that carry a password are refused with status 2 while the environment holds
// the right password. Neither standard error nor standard output repeats the value.
TEST_F(CliMySQL, APasswordArgumentIsRefusedAndNeverShown) {
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--mysql-password", "Geheim42"},
          std::vector<std::string>{"--mysql-password=Geheim42"},
          std::vector<std::string>{"-pGeheim42"}, std::vector<std::string>{"-p", "Geheim42"}}) {
        const ProcessResult result = cli(scan(extra), {{"SONAVELT_MYSQL_PASSWORD", password()}});
        EXPECT_EQ(result.status, 2) << extra[0];
        EXPECT_NE(result.error.find("never taken from an argument"), std::string::npos)
            << result.error;
        // The secret must not appear anywhere in the error message.
        EXPECT_EQ(result.error.find("Geheim42"), std::string::npos) << result.error;
        EXPECT_EQ(result.out, "");
    }
}

// With neither a file nor the environment variable, the program asks on the terminal for the user
// and host's password. The typed password must not be echoed on the screen, and the scan then
// finishes.
TEST_F(CliMySQL, WithoutASourceThePasswordIsAskedForWithoutEcho) {
    TerminalSession session(kProgram, scan(), plain_environment());
    const test_support::MySQLServer& server = test_support::mysql_server();
    ASSERT_TRUE(session.wait_for("MySQL password for " + server.user + "@" + server.host + ": "))
        << session.screen();
    session.type(password() + "\r");
    EXPECT_EQ(session.finish(), 0) << session.screen();
    // The screen never shows the typed password.
    EXPECT_EQ(session.screen().find(password()), std::string::npos) << session.screen();
    EXPECT_NE(session.screen().find("1 libraries, 1 tracks, 1 orphaned entries"), std::string::npos)
        << session.screen();
}

// A wrong password from the environment fails with status 1, passing the server's own "Access
// denied" text through.
TEST_F(CliMySQL, AWrongPasswordFailsWithTheServersMessage) {
    const ProcessResult result = cli(scan(), {{"SONAVELT_MYSQL_PASSWORD", "wrong"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.error.find("Access denied"), std::string::npos) << result.error;
}

}  // namespace
