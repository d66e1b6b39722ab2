/*
 * Tests the orphaned-entry cleanup end to end: where the default backup folder comes from, how
 * timestamps and the JSON report are formatted, and how a cleanup writes its backup set, deletes
 * rows and undoes itself when anything fails. The CleanupTest fixture builds a fresh library
 * database in a temporary folder for each test. A typical test opens it as an SQLiteDatabase under
 * a DatabaseScope and calls clean_orphaned_entries. It then compares dump_tables output and the
 * files in the backup folder. ForwardingDatabase subclasses inject faults between the cleanup and
 * its connection, and the POSIX-only tests use fork, umask and file-size limits to simulate
 * crashes and full disks.
 */
#include "library_cleaner/cleaner.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>

#include "library_cleaner/backup_sets.h"
#include "library_cleaner/report.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"
#include "support/backup_texts.h"
#include "support/failure_message.h"
#include "support/forwarding_database.h"
#include "support/sqlite_fixture.h"

namespace {

using namespace library_cleaner;
using test_support::dump_tables;
using test_support::path_from_utf8;
using test_support::read_file;
using test_support::report_text;
using test_support::run_sql;
using test_support::ScopedEnv;
using test_support::utf8;
using test_support::write_file;
namespace fs = std::filesystem;
using namespace std::chrono;

#ifdef _WIN32
// Windows falls back from LOCALAPPDATA to USERPROFILE and writes CRLF; other platforms fall back
// to HOME and write LF, which is what the report test expects on disk.
constexpr const char* kHomeVariable = "USERPROFILE";
constexpr const char* kLineEnding = "\r\n";
#else
constexpr const char* kHomeVariable = "HOME";
constexpr const char* kLineEnding = "\n";
#endif

// Sorting makes comparisons independent of directory iteration order. Sorted by name, a set's
// files come out as .rows, .sql, .json, .db. A folder that doesn't exist gives an empty list, so
// tests can check that nothing was written without handling the missing case.
std::vector<fs::path> folder_files(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A non-empty LOCALAPPDATA wins; an empty or unset one falls back to the home variable, and the
// same two-level tail is appended either way.
TEST(DefaultBackupDirectory, LivesUnderLocalAppDataOrHome) {
    // Set for the whole test so each fallback case has a known home folder to land in.
    ScopedEnv home(kHomeVariable, "/home/someone");
    const fs::path tail = fs::path("Sonavelt Library Cleaner") / "backups";
    {
        ScopedEnv local("LOCALAPPDATA", "/data/local");
        EXPECT_EQ(default_backup_directory(), "/data/local" / tail);
    }
    {
        ScopedEnv local("LOCALAPPDATA", "");
        EXPECT_EQ(default_backup_directory(), "/home/someone" / tail);
    }
    {
        ScopedEnv local("LOCALAPPDATA", nullptr);
        EXPECT_EQ(default_backup_directory(), "/home/someone" / tail);
#ifndef _WIN32
        // Without HOME the password database names the home folder.
        ScopedEnv no_home("HOME", nullptr);
        // Only the last component and absoluteness are checked, because the home folder found
        // without HOME depends on the account running the test.
        EXPECT_EQ(default_backup_directory().filename(), "backups");
        EXPECT_TRUE(default_backup_directory().is_absolute());
#endif
    }
}

// Non-ASCII folder names read from the environment must reach the path unchanged; comparing as
// UTF-8 strings keeps a failure message readable.
TEST(DefaultBackupDirectory, KeepsUserFoldersOutsideTheAnsiCodePage) {
    const fs::path tail = fs::path("Sonavelt Library Cleaner") / "backups";
    const struct {
        const char* variable;
        const char* folder;
    } cases[] = {
        {"LOCALAPPDATA", "C:\\Users\\Лебедь\\AppData\\Local"},
        {kHomeVariable, "C:\\Users\\Jürgen 😀"},
    };
    for (const auto& c : cases) {
        // LOCALAPPDATA is cleared first so that the home case really takes the fallback; in the
        // LOCALAPPDATA case the second guard sets it again and the guards restore in reverse
        // order.
        ScopedEnv local("LOCALAPPDATA", nullptr);
        ScopedEnv chosen(c.variable, c.folder);
        EXPECT_EQ(utf8(default_backup_directory()), utf8(path_from_utf8(c.folder) / tail))
            << c.variable;
    }
}

// POSIX TZ offsets have the opposite sign to ISO ones: "XYZ-05:30" lies five and a half hours
// east. So 10:20:30.000123 UTC becomes 15:50:30.000123 local, with stamp time part 155030-000123
// and ISO suffix +05:30. With zero microseconds the ISO form drops the fraction while the stamp
// keeps six zeros. In XYZ-14, 20:20:30 UTC crosses into the next local day.
TEST(Timestamps, UseLocalTimeWithMicrosecondsAndOffset) {
    // A UTC instant; each case's expected text is this instant seen in the case's zone.
    const auto when = sys_days{year{2026} / 12 / 15} + hours{10} + minutes{20} + seconds{30};
    const struct {
        const char* tz;
        system_clock::time_point when;
        const char* stamp;
        const char* iso;
    } cases[] = {
        {"XYZ-05:30", when + microseconds{123}, "20261215-155030-000123",
         "2026-12-15T15:50:30.000123+05:30"},
        {"XYZ+3", when + microseconds{999999}, "20261215-072030-999999",
         "2026-12-15T07:20:30.999999-03:00"},
        {"UTC0", when, "20261215-102030-000000", "2026-12-15T10:20:30+00:00"},
        {"XYZ-14", when + hours{10}, "20261216-102030-000000", "2026-12-16T10:20:30+14:00"},
    };
    for (const auto& c : cases) {
        ScopedEnv tz("TZ", c.tz);
        EXPECT_EQ(_timestamp(c.when), c.stamp) << c.tz;
        EXPECT_EQ(iso_local_time(c.when), c.iso) << c.tz;
    }
}

TEST(Timestamps, OffsetIsRightOnBothSidesOfADaylightSavingChange) {
    // US Eastern time: 02:00 EST became 03:00 EDT on 8 March 2026 and 02:00 EDT becomes
    // 01:00 EST on 1 November 2026. UTC and local time lie on different sides of each.
    const sys_days march = year{2026} / 3 / 8, november = year{2026} / 11 / 1;
    const struct {
        system_clock::time_point when;
        const char* iso;
    } cases[] = {
        {march + hours{6} + minutes{30}, "2026-03-08T01:30:00-05:00"},
        {march + hours{7} + minutes{30}, "2026-03-08T03:30:00-04:00"},
        {november + hours{5} + minutes{30}, "2026-11-01T01:30:00-04:00"},
        {november + hours{6} + minutes{30}, "2026-11-01T01:30:00-05:00"},
        {march - hours{12}, "2026-03-07T07:00:00-05:00"},
        {november + hours{30}, "2026-11-02T01:00:00-05:00"},
    };
    ScopedEnv tz("TZ", "EST5EDT");
    // The offset must come from the instant's own local time, not from the date. 06:30 UTC is
    // 01:30 at -05:00, but one hour later it is 03:30 at -04:00. In the autumn, 05:30 and 06:30
    // UTC both read 01:30 local and differ only in their offset.
    for (const auto& c : cases) EXPECT_EQ(iso_local_time(c.when), c.iso);
}

// Edge values for the report: a library id at the largest unsigned 64-bit value, a row id beyond
// 64 bits, and a track id at the signed 64-bit minimum, each built from decimal text. It also has
// names with padding and a non-breaking space, filenames with quotes, backslash, tab, control
// bytes and DEL, and an empty filename. The library with no orphans checks that such libraries are
// left out of "libraries".
ScanResult report_scan() {
    const Integer big("18446744073709551615");
    return ScanResult{
        1000000,
        {
            LibraryResult{
                1,
                "Rock",
                "library_1",
                3,
                {OrphanedTrack{1, " Rock ", 2, 10, "Mötley \"Crüe\"\\\t\x01\x1f\x7f/x.mp3"},
                 OrphanedTrack{1, " Rock ", 5, 11, ""}}},
            LibraryResult{2, "Empty", "library_2", 7, {}},
            LibraryResult{
                big,
                "Лебедь",
                "library_18446744073709551615",
                1,
                {OrphanedTrack{big, "Лебедь\u00a0", Integer("999999999999999999999999999999"),
                               Integer("-9223372036854775808"), "\b\f\n\r😀"}}},
        }};
}

// Compared against a stored expected file. The CRLF variant is derived by replacing every LF, so
// line endings are the only difference allowed between the two forms.
TEST(ReportText, HasItsExactTextForm) {
    const std::string expected = read_file(fs::path(TEST_DATA_DIR) / "report.json");
    const std::string created = "2026-12-15T10:20:30.000123+01:00";
    EXPECT_EQ(report_text(report_scan(), created, "\n"), expected);

    std::string crlf;
    for (char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(report_text(report_scan(), created, "\r\n"), crlf);

    // A library without orphans is counted in library_count (1 here) but not listed, which is why
    // "libraries" is empty.
    EXPECT_EQ(report_text(ScanResult{0, {LibraryResult{4, "A", "library_4", 0, {}}}}, "t", "\n"),
              "{\n  \"created_at\": \"t\",\n  \"tracks_count\": 0,\n  \"library_count\": 1,\n"
              "  \"orphan_count\": 0,\n  \"libraries\": []\n}");
}

// An independent JSON parser confirms the text parses, keeps key order, keeps integers above 64
// bits exact and decodes each escape back to the original characters. Unpacking "a, b" also proves
// that only the two libraries with orphans are listed.
TEST(ReportText, ReadsBackWithAnIndependentParser) {
    test_support::TempDir dir;
    const fs::path file = dir / "report.json";
#ifdef _WIN32
    GTEST_SKIP() << "python3 is a Linux program, which wine cannot start; the text is the same "
                    "on every platform but for the line ending, which JSON reads as white space";
#endif
    write_file(file, report_text(report_scan(), "2026-12-15T10:20:30+01:00", "\n"));
    const std::string check = R"py(
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert list(d) == ["created_at", "tracks_count", "library_count", "orphan_count", "libraries"]
assert (d["tracks_count"], d["library_count"], d["orphan_count"]) == (1000000, 3, 3)
a, b = d["libraries"]
assert list(a) == ["library_id", "library_name", "table_name", "entries"]
assert list(a["entries"][0]) == ["library_id", "library_name", "row_id", "track_id", "filename"]
assert a["entries"][0]["filename"] == 'Mötley "Crüe"\\\t\x01\x1f\x7f/x.mp3'
assert a["entries"][0]["library_name"] == " Rock " and a["library_name"] == "Rock"
assert b["library_id"] == 18446744073709551615
assert b["entries"][0]["row_id"] == 999999999999999999999999999999
assert b["entries"][0]["filename"] == "\b\f\n\r\U0001F600"
assert b["entries"][0]["library_name"] == "\u041b\u0435\u0431\u0435\u0434\u044c\u00a0"
)py";
    const fs::path script = dir / "check.py";
    write_file(script, check);
    // std::system returns 0 only if the script ran and every assert held; the single quotes keep
    // spaces in the temporary paths from splitting the arguments.
    EXPECT_EQ(std::system(("python3 '" + script.string() + "' '" + file.string() + "'").c_str()),
              0);
}

TEST(ReportText, WritesBrokenUtf8AsReplacementCharacters) {
    // 0xFF can never occur in UTF-8, and 0xC3 is a lead byte whose continuation is missing before
    // 'z', so each becomes one U+FFFD.
    ScanResult scan{1, {LibraryResult{1, "A", "library_1", 1, {{1, "A", 1, 2, "a\xff\xc3z"}}}}};
    EXPECT_NE(report_text(scan, "t", "\n").find("\"filename\": \"a\uFFFD\uFFFDz\""),
              std::string::npos);
}

// A truncated but otherwise valid prefix counts as one bad unit: E2 82 before 'z' gives one
// replacement, then 'z'. A complete four-byte character followed by a cut-off prefix gives that
// character and one replacement. Bytes that cannot begin any valid sequence are replaced one by
// one.
TEST(ReportText, WritesOneReplacementCharacterPerMaximalIllFormedSubpart) {
    const std::string r = "\uFFFD";
    const struct {
        std::string filename, expected;
    } cases[] = {
        {"\xE2\x82", r},
        {"\xE2\x82z", r + "z"},
        {"\xF0\x9F\xA6", r},
        {"\xF0\x9F\xA6\xA2\xF0\x9F", "\U0001F9A2" + r},
        {"\xC3", r},
        {"\xFF\xFE", r + r},
        {"\x80\xBF", r + r},
        // Overlong forms, surrogates and values past U+10FFFF begin no sequence at all.
        {"\xC0\xAF", r + r},
        {"\xE0\x80\x80", r + r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        // The example of the Unicode standard's chapter on conformance.
        {"a\xF1\x80\x80\xE1\x80\xC2"
         "b\x80"
         "c\x80\xBF"
         "d",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
    };
    for (const auto& c : cases) {
        ScanResult scan{1, {LibraryResult{1, "A", "library_1", 1, {{1, "A", 1, 2, c.filename}}}}};
        EXPECT_NE(report_text(scan, "t", "\n").find("\"filename\": \"" + c.expected + "\""),
                  std::string::npos)
            << c.expected;
    }
}

// Fresh for each test. dir_ is declared before file_ and backups_ so that both are initialised
// from it. backups_ is two levels deep and doesn't exist beforehand, so the cleanup has to create
// nested folders.
class CleanupTest : public ::testing::Test {
  protected:
    void SetUp() override { test_support::make_library_database(file_); }

    // The fixture with exactly its orphaned rows removed, for comparing whole databases.
    std::string dump_without_orphans() {
        // copy_file fails if the target already exists, so this can run once per test. The ids
        // deleted here must be exactly the rows the fixture database leaves orphaned.
        fs::copy_file(file_, dir_ / "expected.db");
        run_sql(dir_ / "expected.db",
                "DELETE FROM library_1 WHERE id IN (2, 4); DELETE FROM library_3 WHERE id = 7;");
        return dump_tables(dir_ / "expected.db");
    }

    // Runs a cleanup expected to fail and returns its failure text as
    // test_support::failure_message reports it; the one-argument form uses the fixture's backup
    // folder.
    std::string cleanup_error(Database& database) { return cleanup_error(database, backups_); }
    std::string cleanup_error(Database& database, const fs::path& folder) {
        return test_support::failure_message([&] { clean_orphaned_entries(database, folder); });
    }

#ifndef _WIN32
    // Runs the real cleanup in a process of its own, halts it at the first progress report for
    // which `halt` holds, runs `while_halted` and kills the process there with SIGKILL. Returns
    // whether it halted, and its wait status.
    std::pair<bool, int> kill_cleanup_at(const std::function<bool(const Progress&)>& halt,
                                         const std::function<void()>& while_halted = {}) {
        // The pipe lets the parent block until the child reaches the halt point. If the child
        // finishes or throws without halting, it exits with 1 or 2, its write end closes and read
        // returns 0, so halted is false.
        int ready[2];
        if (pipe(ready) != 0) return {false, 0};
        const pid_t child = fork();
        if (child < 0) return {false, 0};
        // In the child, _exit avoids running the forked copy of the test runner's exit handlers
        // and destructors. Status 3 means the halt byte could not be sent.
        if (child == 0) {
            close(ready[0]);
            try {
                // The second argument false opens for writing; the read-only test passes true.
                SQLiteDatabase database(file_, false);
                DatabaseScope scope(database);
                clean_orphaned_entries(database, backups_, [&](const Progress& progress) {
                    if (!halt(progress)) return;
                    const char byte = 1;
                    if (write(ready[1], &byte, 1) != 1) _exit(3);
                    // Pausing forever freezes the cleanup inside its progress callback, with its
                    // transaction and files exactly as they are at that point.
                    for (;;) pause();
                });
            } catch (...) {
                _exit(2);
            }
            _exit(1);
        }
        // The parent must close its write end, or read would never see end of file when the child
        // exits without halting.
        close(ready[1]);
        char byte = 0;
        const bool halted = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        if (halted && while_halted) while_halted();
        // SIGKILL cannot be caught, so no destructor or rollback runs in the child, as in a crash;
        // waitpid reaps it and yields the status that the tests inspect.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        return {halted, status};
    }
#endif

    test_support::TempDir dir_;
    fs::path file_ = dir_ / "tracks.db";
    fs::path backups_ = dir_ / "backups" / "nested";
};

// backup_files holds the copy, the report, the .sql restore file and the .rows file, in that
// order. Sorted by name in the folder they come out reversed. The stamp is the copy's name minus
// its 22-character prefix and 3-character ".db" suffix, and each other file must carry the same
// stamp.
TEST_F(CleanupTest, RemovesExactlyTheOrphanedRowsAfterABackupSet) {
    const std::string before = dump_tables(file_);
    const std::string expected = dump_without_orphans();
    SQLiteDatabase database(file_, false);
    // The lambda ends the scope before dump_tables reads the file through another connection.
    CleanupResult result = [&] {
        DatabaseScope scope(database);
        return clean_orphaned_entries(database, backups_);
    }();
    EXPECT_EQ(result.deleted, 3);
    EXPECT_EQ(result.scan.orphan_count(), 3u);
    EXPECT_EQ(dump_tables(file_), expected);

    ASSERT_EQ(result.backup_files.size(), 4u);
    EXPECT_EQ(folder_files(backups_),
              (std::vector<fs::path>{result.backup_files[3], result.backup_files[2],
                                     result.backup_files[1], result.backup_files[0]}));
    const std::string copy = utf8(result.backup_files[0].filename());
    const std::string report = utf8(result.backup_files[1].filename());
    ASSERT_TRUE(copy.starts_with("tracks-before-cleanup-") && copy.ends_with(".db")) << copy;
    EXPECT_EQ(report, "orphaned-entries-" + copy.substr(22, copy.size() - 25) + ".json");
    EXPECT_EQ(utf8(result.backup_files[2].filename()),
              "deleted-rows-" + copy.substr(22, copy.size() - 25) + ".sql");
    EXPECT_EQ(utf8(result.backup_files[3].filename()),
              "deleted-rows-" + copy.substr(22, copy.size() - 25) + ".rows");
    EXPECT_EQ(dump_tables(result.backup_files[0]), before);
    EXPECT_NE(read_file(result.backup_files[1]).find("\"filename\": \"Лебедь.flac\""),
              std::string::npos);

    // A second run on the cleaned database finds nothing, writes no set, and leaves the four files
    // of the first run alone.
    SQLiteDatabase again(file_, false);
    DatabaseScope scope(again);
    CleanupResult second = clean_orphaned_entries(again, backups_);
    EXPECT_EQ(second.deleted, 0);
    EXPECT_TRUE(second.backup_files.empty());
    EXPECT_EQ(folder_files(backups_).size(), 4u);
}

TEST_F(CleanupTest, EarlierBackupSetsStay) {
    for (int run = 0; run < 2; ++run) {
        // Each run cleans its own fresh copy of the fixture into the same folder, and each run's
        // set must get its own stamp: two sets of four give eight files.
        fs::copy_file(file_, dir_ / ("run" + std::to_string(run) + ".db"));
        SQLiteDatabase database(dir_ / ("run" + std::to_string(run) + ".db"), false);
        DatabaseScope scope(database);
        clean_orphaned_entries(database, backups_);
    }
    EXPECT_EQ(folder_files(backups_).size(), 8u);
}

// Each of three target names is pre-created alone in turn; the folder is rebuilt each time so that
// only one file already exists. create_backup must fail with file_exists and leave the earlier
// content unchanged.
TEST_F(CleanupTest, ABackupSetNeverReplacesAnExistingFile) {
    const std::string stamp = "20261215-102030-000123";
    const fs::path copy = backups_ / ("tracks-before-cleanup-" + stamp + ".db");
    const fs::path report = backups_ / ("orphaned-entries-" + stamp + ".json");
    const fs::path restore = backups_ / ("deleted-rows-" + stamp + ".sql");
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    const ScanResult scan = scan_libraries(database);
    for (const fs::path& existing : {copy, report, restore}) {
        fs::remove_all(backups_);
        fs::create_directories(backups_);
        write_file(existing, "earlier");
        try {
            create_backup(database, scan, backups_, stamp);
            ADD_FAILURE() << "replaced " << existing;
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::file_exists);
        }
        EXPECT_EQ(read_file(existing), "earlier");
    }
}

// created_at is read back from the written file, so the expected text can be regenerated with the
// platform's line ending. Then every LF must be preceded by CR exactly when the platform uses
// CRLF, and more than ten lines rules out a trivially short file.
TEST_F(CleanupTest, TheReportOnDiskHasThePlatformsLineEndings) {
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    CleanupResult result = clean_orphaned_entries(database, backups_);
    const std::string written = read_file(result.backup_files.at(1));
    const std::string key = "\"created_at\": \"";
    const std::size_t start = written.find(key) + key.size();
    const std::string created_at = written.substr(start, written.find('"', start) - start);
    EXPECT_EQ(written, report_text(result.scan, created_at, kLineEnding));
    std::size_t lines = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != '\n') continue;
        ++lines;
        EXPECT_EQ(i > 0 && written[i - 1] == '\r', std::string_view(kLineEnding) == "\r\n");
    }
    EXPECT_GT(lines, 10u);
}

TEST_F(CleanupTest, ABackupFolderThatIsNotAbsoluteStopsBeforeAnythingIsWritten) {
    const std::string before = dump_tables(file_);
    // Deriving the name from the temporary folder makes it unlikely to exist already in the
    // current folder, so the absence checks below mean something.
    const std::string relative = "relative-" + file_.parent_path().filename().string();
    std::vector<fs::path> folders = {fs::path(), fs::path(relative) / "backups"};
#ifdef _WIN32
    // Rooted without a drive, or on a drive without its root: both depend on the current folder.
    folders.push_back(fs::path("\\" + relative));
    folders.push_back(fs::path("C:" + relative));
#endif
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    const std::string message = "The backup folder is not an absolute path: \"";
    for (const fs::path& folder : folders) {
        // An empty path and a relative path are rejected with the same message, naming the folder
        // as given.
        EXPECT_EQ(cleanup_error(database, folder),
                  message + utf8(folder) +
                      "\". Set LOCALAPPDATA or the home folder to an absolute path.");
    }
    {
        // A relative LOCALAPPDATA makes the default folder relative too, so the cleanup without a
        // folder argument must fail with the same message prefix.
        ScopedEnv local("LOCALAPPDATA", relative.c_str());
        const std::string error =
            test_support::failure_message([&] { clean_orphaned_entries(database); });
        EXPECT_EQ(error.substr(0, message.size() + relative.size()), message + relative);
    }
    // Nothing may have been created relative to the current folder or the root.
    EXPECT_FALSE(fs::exists(relative));
    EXPECT_FALSE(fs::exists(fs::path("C:" + relative)));
    EXPECT_FALSE(fs::exists(fs::path("/" + relative)));
    // The connection is closed before the file is dumped through another one.
    database.close();
    EXPECT_EQ(dump_tables(file_), before);
}

TEST_F(CleanupTest, NothingOrphanedWritesNothing) {
    // Adding tracks 10 to 12 gives every entry an existing track. Even the top-level backups
    // folder must then stay uncreated, not just the nested one.
    run_sql(file_, "INSERT INTO tracks2 VALUES (10, 'x'), (11, 'y'), (12, 'z');");
    const std::string before = dump_tables(file_);
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    CleanupResult result = clean_orphaned_entries(database, backups_);
    EXPECT_EQ(result.scan.library_count(), 3u);
    EXPECT_EQ(result.deleted, 0);
    EXPECT_TRUE(result.backup_files.empty());
    EXPECT_FALSE(fs::exists(dir_ / "backups"));
    EXPECT_EQ(dump_tables(file_), before);
}

// Puts a track back right before the first deletion: through the cleanup's own connection, since
// it holds the write lock from its fresh scan on.
class TrackComesBack : public test_support::ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;
    // Inserts through inner_, the cleanup's own connection, which holds the write lock. done_
    // makes this happen only before the first execute_many, however many follow.
    Integer execute_many(std::string_view sql, const std::vector<Params>& rows) override {
        if (!done_) inner_.execute("INSERT INTO tracks2 VALUES (10, 'back again')");
        done_ = true;
        return ForwardingDatabase::execute_many(sql, rows);
    }

  private:
    bool done_ = false;
};

TEST_F(CleanupTest, AnEntryWhoseTrackCameBackStays) {
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    TrackComesBack disturbed(database);
    // Three orphans were found, but only two deleted: the entry for track 10 is checked again at
    // deletion time and stays.
    CleanupResult result = clean_orphaned_entries(disturbed, backups_);
    EXPECT_EQ(result.scan.orphan_count(), 3u);
    EXPECT_EQ(result.deleted, 2);
    database.close();
    const std::string dump = dump_tables(file_);
    EXPECT_NE(dump.find("gone.mp3"), std::string::npos);
    EXPECT_EQ(dump.find("Лебедь.flac"), std::string::npos);
}

// Adds entries 100 to `last` to library 2, all orphaned: deleted in parts of 4000.
void add_orphans(const fs::path& file, int last) {
    run_sql(file, "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(last) +
                      ") INSERT INTO library_2 SELECT i, i + 1000, 'gone/' || i || '.mp3' FROM n;");
}

// A trigger aborts the deletion of one protected id. In the second case, parts of 4000 starting at
// id 100 cover 100 to 4099 and 4100 to 8099, so id 8200 falls in the third part. Two whole parts
// must be undone there.
TEST_F(CleanupTest, AFailingDeletionUndoesTheEarlierOnes) {
    struct Case {
        const char* name;
        int orphans_added;  // up to this id in library 2
        const char* table;
        int protected_id;
    };
    // In the first library's only part, and in library 2's third part, after two more.
    for (const Case& failure :
         {Case{"first part", 0, "library_1", 4}, Case{"later part", 12'000, "library_2", 8'200}}) {
        SCOPED_TRACE(failure.name);
        const test_support::TempDir dir;
        const fs::path file = dir / "tracks.db";
        test_support::make_library_database(file);
        if (failure.orphans_added > 0) add_orphans(file, failure.orphans_added);
        const std::string id = std::to_string(failure.protected_id);
        // RAISE(ABORT, ...) makes that one DELETE fail with the given text, which the cleanup must
        // pass on after its own prefix.
        run_sql(file, "CREATE TRIGGER keep BEFORE DELETE ON " + std::string(failure.table) +
                          " WHEN old.id = " + id + " BEGIN SELECT RAISE(ABORT, 'entry " + id +
                          " is protected'); END;");
        const std::string before = dump_tables(file);
        const std::string count_sql = "SELECT COUNT(*) FROM " + std::string(failure.table);
        SQLiteDatabase database(file, false);
        DatabaseScope scope(database);
        const Value count = database.fetchall(count_sql)[0][0];
        try {
            clean_orphaned_entries(database, dir / "backups");
            FAIL();
        } catch (const DatabaseError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cleanup was rolled back: entry " + id + " is protected");
            // cause() keeps the original database error behind the wrapped message.
            EXPECT_THROW(std::rethrow_exception(error.cause()), DatabaseError);
        }
        // Undone on this very connection, not merely lost when it closes.
        EXPECT_EQ(database.fetchall(count_sql)[0][0], count);
        database.close();
        // Thousands of rows: the two dumps would fill the log.
        EXPECT_TRUE(dump_tables(file) == before) << "the tables changed";
        // The set and the mark of a cleanup that did not finish.
        EXPECT_EQ(folder_files(dir / "backups").size(), 5u);
        const std::vector<BackupSetSummary> sets = list_backup_sets(dir / "backups");
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_FALSE(sets[0].committed);
    }
}

// Loses the copy as soon as it is written, so that it can never be put on the disk, and counts the
// deletions that run meanwhile.
class CopyVanishes : public test_support::ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;
    // The copy is written and at once removed but reported as written, so the set fails only when
    // the cleanup next reaches for the copy. By then deletions have run, and they must be undone.
    bool write_copy(const fs::path& target) override {
        inner_.write_copy(target);
        fs::remove(target);
        return true;
    }
    // One call per library with orphans; the fixture has two, hence the expected count of 2.
    Integer execute_many(std::string_view sql, const std::vector<Params>& rows) override {
        ++deletions;
        return inner_.execute_many(sql, rows);
    }
    int deletions = 0;
};

TEST_F(CleanupTest, ASetThatCannotBePutOnTheDiskUndoesTheDeletionsMadeMeanwhile) {
    const std::string before = dump_tables(file_);
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    CopyVanishes vanishing(database);
    const std::string message = cleanup_error(vanishing);
    EXPECT_TRUE(message.starts_with("Cleanup was rolled back: ")) << message;
    EXPECT_NE(message.find("cannot open file"), std::string::npos) << message;
    EXPECT_EQ(vanishing.deletions, 2);
    database.close();
    EXPECT_EQ(dump_tables(file_), before);
}

TEST_F(CleanupTest, AReadOnlyConnectionBacksUpAndRollsBack) {
    const std::string before = dump_tables(file_);
    // true opens read-only: the backup set is still written, the first deletion fails, and the set
    // stays listed as uncommitted.
    SQLiteDatabase database(file_, true);
    DatabaseScope scope(database);
    EXPECT_EQ(cleanup_error(database),
              "Cleanup was rolled back: SQLite database was opened in read-only mode");
    EXPECT_EQ(folder_files(backups_).size(), 5u);
    ASSERT_EQ(list_backup_sets(backups_).size(), 1u);
    EXPECT_FALSE(list_backup_sets(backups_)[0].committed);
    EXPECT_EQ(dump_tables(file_), before);
}

TEST_F(CleanupTest, ABackupFolderThatCannotBeMadeStopsEverything) {
    const std::string before = dump_tables(file_);
    // A plain file where the backups folder must go makes creating the folder fail; the filesystem
    // error propagates as it is, before any deletion.
    write_file(dir_ / "backups", "");
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    EXPECT_THROW(clean_orphaned_entries(database, backups_), fs::filesystem_error);
    database.close();
    EXPECT_EQ(dump_tables(file_), before);
}

#ifndef _WIN32
// Runs the sqlite3 shell as a user would: `sqlite3 DATABASE < FILE`.
int replay(const fs::path& database, const fs::path& script) {
    const std::string command = "sqlite3 '" + database.string() + "' < '" + script.string() + "'";
    return std::system(command.c_str());
}
#endif

// The restore file must recreate every deleted row with each column's exact value and storage
// class. It must leave out generated columns and must not overwrite rows that reappeared since.
TEST_F(CleanupTest, TheRestoreFilePutsBackEveryColumnOfTheDeletedRowsAndNothingElse) {
#ifdef _WIN32
    GTEST_SKIP() << "the restore file is replayed by the sqlite3 shell through a POSIX shell's "
                    "redirection, which the Windows build has neither of";
#else
    // Columns of every storage class, awkward values, a generated column, a table without types.
    run_sql(file_, R"(
        INSERT INTO libraries (id, name) VALUES (4, 'Mixed'), (5, 'Typeless');
        CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT, r REAL,
            b BLOB, big INTEGER, note TEXT, twice INTEGER GENERATED ALWAYS AS (id * 2) STORED);
        INSERT INTO library_4 (id, track_id, fn, r, b, big, note) VALUES
            (1, 20, 'it''s "quoted"' || char(10) || 'Лебедь 🎵', 0.1, x'00ff27', -9223372036854775808,
             NULL),
            (2, 21, CAST(x'66e2820041' AS TEXT), 5.0, x'', 9223372036854775807, ''),
            (3, 1, 'kept.mp3', 1e-310, NULL, 0, 'x'),
            (4, 22, 'r.mp3', 9e999, zeroblob(3), 1, NULL),
            (5, 23, 'm.mp3', -1.7976931348623157e308, x'0a', 2, 'tail');
        CREATE TABLE library_5 (id, track_id, fn);
        INSERT INTO library_5 VALUES (3, 2, 'kept'), (1, 24, 3.25), (2, 25, x'01');
    )");
    const std::string before = dump_tables(file_);
    // Reads typed values alongside the text dump, so a value that came back with another storage
    // class is caught.
    const auto exact = [&] {
        SQLiteDatabase reader(file_);
        DatabaseScope scope(reader);
        return std::make_pair(reader.fetchall("SELECT * FROM library_4 ORDER BY id"),
                              reader.fetchall("SELECT * FROM library_5 ORDER BY id"));
    };
    const auto exact_before = exact();

    SQLiteDatabase database(file_, false);
    CleanupResult result = [&] {
        DatabaseScope scope(database);
        return clean_orphaned_entries(database, backups_);
    }();
    // Nine: three from the fixture, four from library_4 (every row but the one pointing at track
    // 1) and two from library_5 (every row but the one pointing at track 2).
    ASSERT_EQ(result.deleted, 9);
    const fs::path restore = result.backup_files.at(2);
    ASSERT_EQ(replay(file_, restore), 0);
    EXPECT_EQ(dump_tables(file_), before);
    EXPECT_EQ(exact(), exact_before);

    // A row that has come back since, under a deleted id, stays as it is; the others return.
    run_sql(file_,
            "DELETE FROM library_1 WHERE id IN (2, 4); DELETE FROM library_4 WHERE id IN (1, 2);"
            "INSERT INTO library_4 (id, track_id, fn) VALUES (2, 1, 'came back');");
    ASSERT_EQ(replay(file_, restore), 0);
    const std::string replayed = dump_tables(file_);
    // In this dump format each value is prefixed by SQLite's type code (1 integer, 3 text, 5
    // NULL). The row under id 2 that came back keeps its own values and its generated 4, while the
    // deleted row with track 21 stays away.
    EXPECT_NE(replayed.find("1:2|1:1|3:came back|5:|5:|5:|5:|1:4\n"), std::string::npos)
        << replayed;
    EXPECT_EQ(replayed.find("1:21|"), std::string::npos);
    // Replaying twice changes nothing, and once the newer row is gone a replay restores the
    // original database exactly.
    ASSERT_EQ(replay(file_, restore), 0);
    EXPECT_EQ(dump_tables(file_), replayed);
    run_sql(file_, "DELETE FROM library_4 WHERE id = 2;");
    ASSERT_EQ(replay(file_, restore), 0);
    EXPECT_EQ(dump_tables(file_), before);
#endif
}

#ifndef _WIN32
// Sets the process's umask for one scope.
class ScopedUmask {
  public:
    // umask sets the new mask and returns the previous one; the destructor puts the previous one
    // back.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t old_;
};

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits. If stat fails the
// failure is recorded and the zeroed struct gives 0.
mode_t permissions(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) ADD_FAILURE() << "cannot stat " << path;
    return status.st_mode & 07777;
}
#endif

TEST_F(CleanupTest, TheBackupSetIsReadableByItsOwnerAloneWhateverTheUmask) {
#ifdef _WIN32
    GTEST_SKIP() << "file modes and the umask are POSIX's; on Windows the backup set has the "
                    "permissions of the user's profile folder it lies in";
#else
    // Under umask 022 new folders would default to 0755 and files to 0644. 0700 and 0600 therefore
    // show the cleanup sets the modes itself, and the temporary folder above must stay as it was.
    ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
    const mode_t parent = permissions(dir_.path());
    const ScopedUmask umask(022);
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    const CleanupResult result = clean_orphaned_entries(database, backups_);
    EXPECT_EQ(permissions(dir_ / "backups"), 0700u);
    EXPECT_EQ(permissions(backups_), 0700u);
    EXPECT_EQ(permissions(dir_.path()), parent);
    ASSERT_FALSE(result.backup_files.empty());
    for (const fs::path& file : folder_files(backups_)) {
        EXPECT_EQ(permissions(file), 0600u) << file;
    }
#endif
}

#ifndef _WIN32
// Caps the size of any file this process writes, as a nearly full disk would.
class FileSizeLimit {
  public:
    // Ignoring SIGXFSZ turns a write past the limit into an error instead of killing the process.
    // Only the soft limit is lowered, so the destructor can raise it back.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit capped = old_;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    sighandler_t old_handler_;
};
#endif

// A nearly full disk stops the set at its copy (an empty file) or at its report (after a whole
// copy): nothing is deleted, no piece of the set stays, and the message names the folder.
TEST_F(CleanupTest, ABackupSetThatCannotBeWrittenLeavesNoPieceOfItself) {
#ifdef _WIN32
    GTEST_SKIP() << "the full disk is simulated with RLIMIT_FSIZE, which Windows does not have";
#else
    // A long library name repeats in every entry, so the report outgrows the copy.
    run_sql(file_,
            "UPDATE libraries SET name = printf('%.3000c', 'x') WHERE id = 1;"
            "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
            " INSERT INTO library_1 SELECT i, i + 1000, 'f' FROM n;");
    const std::string before = dump_tables(file_);
    ASSERT_LT(fs::file_size(file_), 100'000u);
    const struct {
        const char* what;
        rlim_t limit;
        std::string engine_text;
    } cases[] = {
        {"the copy", 1000, ""},
        {"the report", 200'000, "filesystem error: cannot write file: File too large ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SQLiteDatabase database(file_, false);
        DatabaseScope scope(database);
        std::string message;
        {
            FileSizeLimit limit(c.limit);
            message = cleanup_error(database);
        }
        database.close();
        EXPECT_EQ(dump_tables(file_), before);
        const std::string prefix = "Could not write the backup set in " + utf8(backups_) + ": ";
        EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
        EXPECT_GT(message.size(), prefix.size()) << message;
        EXPECT_NE(message.find(c.engine_text), std::string::npos) << message;
        // Whichever file failed, every file already written for the set must be gone, and no set
        // may be listed.
        EXPECT_TRUE(folder_files(backups_).empty());
        EXPECT_TRUE(list_backup_sets(backups_).empty());
    }
#endif
}

TEST_F(CleanupTest, AKilledCleanupLeavesTheFileIntactAndUnchanged) {
#ifdef _WIN32
    GTEST_SKIP() << "the cleanup is killed with POSIX's SIGKILL in a child made by fork";
#else
    // Five parts of deletions.
    add_orphans(file_, 20'000);
    const std::string before = dump_tables(file_);
    // The real cleanup, halted among its deletions once two parts went to the database. The
    // database is being written then: its rollback journal holds the pages before the change.
    bool writing = false;
    const auto [halted, status] = kill_cleanup_at(
        [](const Progress& progress) {
            return progress.phase == ProgressPhase::deletions && progress.done >= 8'000;
        },
        [&] { writing = fs::exists(fs::path(file_.string() + "-journal")); });
    ASSERT_TRUE(halted) << "the cleanup ended before its deletions, status " << status;
    // WIFSIGNALED confirms the child was killed rather than exiting on its own.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(writing);

    // Opening the database again lets SQLite roll back from the journal the killed process left;
    // the integrity check and the dump then prove the file is whole and unchanged.
    SQLiteDatabase reopened(file_, false);
    DatabaseScope scope(reopened);
    EXPECT_EQ(reopened.fetchall("PRAGMA integrity_check"), std::vector<Row>{{std::string("ok")}});
    reopened.close();
    EXPECT_TRUE(dump_tables(file_) == before) << "the tables changed";
#endif
}

// Killed after its set was written, before its commit: the set is listed as unfinished, and
// once a cleanup has committed its set is listed as committed.
TEST_F(CleanupTest, ASetShowsWhetherItsCleanupCommitted) {
#ifdef _WIN32
    GTEST_SKIP() << "the cleanup is killed with POSIX's SIGKILL in a child made by fork";
#else
    const std::string before = dump_tables(file_);
    // Halted right before its commit, until it is killed there.
    const auto [halted, status] = kill_cleanup_at(
        [](const Progress& progress) { return progress.phase == ProgressPhase::commit; });
    ASSERT_TRUE(halted) << "the cleanup ended before its commit, status " << status;
    EXPECT_EQ(dump_tables(file_), before);

    std::vector<BackupSetSummary> sets = list_backup_sets(backups_);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].entries, 3);
    EXPECT_FALSE(sets[0].committed);
    const std::string unfinished = sets[0].stamp;

    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    // A full run then deletes the same three entries. Sets are listed newest first, so the
    // committed new set comes before the unfinished one.
    EXPECT_EQ(clean_orphaned_entries(database, backups_).deleted, 3);
    sets = list_backup_sets(backups_);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_TRUE(sets[0].committed);
    EXPECT_EQ(sets[0].entries, 3);
    EXPECT_EQ(sets[1].stamp, unfinished);
    EXPECT_FALSE(sets[1].committed);
#endif
}

// A stamp already borne by a file of another set is never taken: a failure of the new set would
// otherwise remove that set's files with its own.
TEST_F(CleanupTest, AStampAnotherSetBearsIsNeverTaken) {
    {
        SQLiteDatabase database(file_, false);
        DatabaseScope scope(database);
        ASSERT_EQ(clean_orphaned_entries(database, backups_).deleted, 3);
    }
    // The stamp of the only set so far, which a full cleanup has committed.
    const std::string taken = list_backup_sets(backups_).at(0).stamp;
    const auto files = [&](const std::string& stamp) {
        const std::vector<fs::path> found = files_with_stamp(backups_, stamp);
        return std::set<fs::path>(found.begin(), found.end());
    };
    const std::set<fs::path> before = files(taken);
    ASSERT_EQ(before.size(), 4u);

    // Claiming a taken stamp fails without touching that set's files or its committed state.
    EXPECT_FALSE(claim_backup_stamp(backups_, taken));
    EXPECT_EQ(files(taken), before);
    EXPECT_TRUE(list_backup_sets(backups_).at(0).committed);
    // A stamp of its own is claimed by the mark of a cleanup that has not committed.
    const std::string free = "20261218-030000-000001";
    // A free stamp is claimed by creating only the mark of an unfinished cleanup, which a later
    // commit is expected to clear.
    ASSERT_TRUE(claim_backup_stamp(backups_, free));
    EXPECT_EQ(files(free), std::set<fs::path>{unfinished_cleanup_path(backups_, free)});
}

}  // namespace
