/*
 * Tests putting back the rows that a cleanup deleted. A typical test builds a library database,
 * runs clean_orphaned_entries into a backups folder, calls restore_backup_set with the set's stamp
 * and compares an exact dump of every table with the dump taken before cleaning. Other tests
 * damage, replace or remove the set's record, or its table and column, and then check the exact
 * refusal or rollback message and that the database stayed as it was. Further tests cover
 * list_backup_sets for its order, its counts, the set's origin and the files it passes over. A
 * wrapper that rewrites the record in mid-restore and two threads restoring at once cover changes
 * during a restore.
 */
#include "library_cleaner/restore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/crc.hpp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <map>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "library_cleaner/backup_record.h"
#include "library_cleaner/backup_sets.h"
#include "library_cleaner/cleaner.h"
#include "library_cleaner/report.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"
#include "support/arriving_database.h"
#include "support/backup_texts.h"
#include "support/failure_message.h"
#include "support/forwarding_database.h"
#include "support/sqlite_fixture.h"

namespace {

using namespace library_cleaner;
using test_support::backup_record_text;
using test_support::read_file;
using test_support::report_text;
using test_support::run_sql;
using test_support::utf8;
using test_support::write_file;
namespace fs = std::filesystem;

// Every value of every table in rowid order, exactly: the storage class, a real's bits, the
// bytes of text and blobs.
std::string exact_dump(const fs::path& file) {
    SQLiteDatabase reader(file);
    DatabaseScope scope(reader);
    std::string out;
    for (const Row& table :
         reader.fetchall("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        const std::string name = value_text(table.at(0));
        out += "[" + name + "]\n";
        // Rows are compared in rowid order, so a restore must put rows back where that order
        // places them for two dumps to match.
        for (const Row& row : reader.fetchall("SELECT * FROM \"" + name + "\" ORDER BY rowid")) {
            for (const Value& value : row) {
                // A real is written as its 64-bit pattern, so values that print alike, such as a
                // subnormal or an infinity, still compare by their exact bits.
                if (const auto* real = std::get_if<double>(&value)) {
                    std::uint64_t bits = 0;
                    std::memcpy(&bits, real, sizeof bits);
                    out += "R" + std::to_string(bits);
                } else if (const auto* text = std::get_if<std::string>(&value)) {
                    // The length prefix keeps text holding NUL, "|" or newlines from running into
                    // the next value. The T and B tags keep text and a blob with the same bytes
                    // apart.
                    out += "T" + std::to_string(text->size()) + ":" + *text;
                } else if (const auto* bytes = std::get_if<Bytes>(&value)) {
                    out += "B" + std::to_string(bytes->data.size()) + ":" + bytes->data;
                } else if (const auto* integer = std::get_if<Integer>(&value)) {
                    out += "I" + integer->str();
                } else {
                    // The only alternative left is null.
                    out += "N";
                }
                out += '|';
            }
            out += '\n';
        }
    }
    return out;
}

std::string stamp_of(const CleanupResult& result) {
    // Element 1 of backup_files is expected to be the report named with the "orphaned-entries-"
    // prefix. The next 22 characters are the stamp, the same length as the stamps written out in
    // these tests.
    const std::string name = utf8(result.backup_files.at(1).filename());
    return name.substr(std::strlen("orphaned-entries-"), 22);
}

// Each test gets a fresh temporary folder holding the fixture's library database. clean and
// restore each open their own connection for one call, so no connection stays open between the
// steps of a test.
class RestoreTest : public ::testing::Test {
  protected:
    void SetUp() override { test_support::make_library_database(file_); }

    CleanupResult clean() {
        SQLiteDatabase database(file_, false);
        DatabaseScope scope(database);
        return clean_orphaned_entries(database, backups_);
    }
    RestoreResult restore(const std::string& stamp) {
        SQLiteDatabase database(file_, false);
        DatabaseScope scope(database);
        return restore_backup_set(database, backups_, stamp);
    }
    std::string restore_error(const std::string& stamp) {
        // Returns the message of whatever the restore throws, so a test can compare it exactly.
        return test_support::failure_message([&] { restore(stamp); });
    }

    test_support::TempDir dir_;
    fs::path file_ = dir_ / "tracks.db";
    fs::path backups_ = dir_ / "backups";
};

// Columns of every storage class and awkward values; a table without a key whose deleted rows
// share an id with each other and with a kept row.
constexpr const char* kManyColumns = R"(
    INSERT INTO libraries (id, name) VALUES (4, 'Mixed'), (5, 'Typeless');
    CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT, r REAL,
        b BLOB, big INTEGER, note TEXT, twice INTEGER GENERATED ALWAYS AS (id * 2) STORED,
        "odd ""name""" TEXT);
    INSERT INTO library_4 (id, track_id, fn, r, b, big, note, "odd ""name""") VALUES
        (1, 20, 'it''s "quoted"' || char(13, 10) || 'Лебедь 🎵', 0.1, x'00ff27',
         -9223372036854775808, NULL, 'a'),
        (2, 21, CAST(x'66e2820041' AS TEXT), 5.0, x'', 9223372036854775807, '', NULL),
        (3, 1, 'kept.mp3', 1e-310, NULL, 0, 'x', 'b'),
        (4, 22, 'r.mp3', 9e999, zeroblob(3), 1, NULL, 'c' || char(0) || 'd'),
        (5, 23, 'm.mp3', -1.7976931348623157e308, x'0a', 2, 'tail', char(13));
    CREATE TABLE library_5 (id, track_id, fn);
    INSERT INTO library_5 VALUES (3, 2, 'kept'), (1, 24, 3.25), (2, 25, x'01'), (1, 26, 'twin'),
        (3, 27, 'beside a kept row'), (2, 25, 'same key');
)";

TEST_F(RestoreTest, PutsBackEveryColumnOfEveryDeletedRowAndNothingElse) {
    run_sql(file_, kManyColumns);
    const std::string before = exact_dump(file_);
    const CleanupResult cleaned = clean();
    // The 12 rows are the fixture's 3 orphans, plus 4 rows of library_4 and 5 of library_5 whose
    // track ids the fixture's tracks do not hold.
    ASSERT_EQ(cleaned.deleted, 12);
    const std::string after_cleanup = exact_dump(file_);
    // Without a real change, a matching dump after the restore would prove nothing.
    ASSERT_NE(after_cleanup, before);

    std::vector<Progress> heard;
    SQLiteDatabase database(file_, false);
    {
        DatabaseScope scope(database);
        const RestoreResult result = restore_backup_set(
            database, backups_, stamp_of(cleaned), [&](const Progress& p) { heard.push_back(p); });
        EXPECT_EQ(result.restored, 12);
        EXPECT_EQ(result.kept, 0);
    }
    EXPECT_EQ(exact_dump(file_), before);
    ASSERT_FALSE(heard.empty());
    // Progress must start in the restore phase and end at 12 of 12, one step per row.
    EXPECT_EQ(heard.front().phase, ProgressPhase::restore);
    EXPECT_EQ(heard.back().done, 12u);
    EXPECT_EQ(heard.back().total, 12u);

    // A second restore finds every row there and puts back nothing.
    const RestoreResult again = restore(stamp_of(cleaned));
    EXPECT_EQ(again.restored, 0);
    // On the second run, every row is counted as kept because its row is already there.
    EXPECT_EQ(again.kept, 12);
    EXPECT_EQ(exact_dump(file_), before);
}

TEST_F(RestoreTest, ARowWhoseIdCameBackIsKeptAndCounted) {
    const CleanupResult cleaned = clean();
    // Reuses id 4, which the cleanup deleted, for a new row with different values.
    run_sql(file_, "INSERT INTO library_1 (id, track_id, fn) VALUES (4, 1, 'came back');");
    const RestoreResult result = restore(stamp_of(cleaned));
    EXPECT_EQ(result.restored, 2);
    EXPECT_EQ(result.kept, 1);
    const std::string dump = test_support::dump_tables(file_);
    // dump_tables writes each value as its length, a colon and its text. This line matches the
    // newcomer, showing it was kept rather than overwritten, while the other two rows came back.
    EXPECT_NE(dump.find("1:4|1:1|3:came back\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("gone.mp3"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Лебедь.flac"), std::string::npos) << dump;
}

TEST_F(RestoreTest, AnSQLiteSetWrittenBeforeTheRecordGoesBackFromItsCopy) {
    run_sql(file_, kManyColumns);
    const std::string before = exact_dump(file_);
    const CleanupResult cleaned = clean();
    // Without its record, the set looks like one written before records existed. The list then
    // shows no origin but still counts the 12 rows, and the restore still puts them back exactly.
    fs::remove(backup_record_path(backups_, stamp_of(cleaned)));
    const std::vector<BackupSetSummary> sets = list_backup_sets(backups_);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_FALSE(sets[0].origin.has_value());
    EXPECT_EQ(sets[0].entries, 12);
    const RestoreResult result = restore(stamp_of(cleaned));
    EXPECT_EQ(result.restored, 12);
    EXPECT_EQ(exact_dump(file_), before);
}

TEST_F(RestoreTest, ASetThatWasChangedCutShortOrNotWrittenHereIsRefusedBeforeAnythingChanges) {
    const CleanupResult cleaned = clean();
    const std::string stamp = stamp_of(cleaned);
    const fs::path record = backup_record_path(backups_, stamp);
    const std::string written = read_file(record);
    const std::string after_cleanup = exact_dump(file_);
    std::string changed = written;
    // Changes one letter of a file name, so the content no longer matches its checksum.
    changed[changed.find("gone.mp3")] = 'G';
    // A row id of two million digits, under a checksum that matches.
    std::string long_id = written.substr(0, written.rfind("end "));
    // The 6 skipped characters are "\nrow I", so the first row's id is replaced with two million
    // digits. The end line is then rebuilt with the new length and CRC-32, so only the oversized
    // number is left to refuse.
    const std::size_t id = long_id.find("\nrow I") + 6;
    long_id.replace(id, long_id.find(' ', id) - id, std::string(2'000'000, '7'));
    boost::crc_32_type crc;
    crc.process_bytes(long_id.data(), long_id.size());
    long_id +=
        "end I" + std::to_string(long_id.size()) + " I" + std::to_string(crc.checksum()) + "\n";
    const std::string prefix = "The backup set " + stamp + " cannot be put back: ";
    const struct {
        const char* what;
        std::string content;
        std::string message;
    } cases[] = {
        {"changed", changed, prefix + "it was changed since it was written"},
        {"an id longer than any whole number", long_id,
         prefix + "it was changed since it was written"},
        {"cut short", written.substr(0, written.size() / 2), prefix + "it is cut short"},
        {"cut at its last line", written.substr(0, written.rfind("end ")),
         prefix + "it is cut short"},
        {"empty", "", prefix + "it is not a backup set that this program wrote"},
        {"another program's", "INSERT INTO library_1 VALUES (9, 9, 'x');\n",
         prefix + "it is not a backup set that this program wrote"},
    };
    // Each case overwrites the record, expects its message and expects an unchanged dump, so every
    // refusal comes before any row is written.
    for (const auto& c : cases) {
        write_file(record, c.content);
        EXPECT_EQ(restore_error(stamp), c.message) << c.what;
        EXPECT_EQ(exact_dump(file_), after_cleanup) << c.what;
    }
}

// Damages a record the first time the restore looks at a table, once it has checked the record.
class DamagesTheRecord : public test_support::ForwardingDatabase {
  public:
    // Checking the record first and damaging it afterwards tests a change that happens between the
    // check and the reading of rows.
    DamagesTheRecord(Database& inner, fs::path record, std::string damaged)
        : ForwardingDatabase(inner), record_(std::move(record)), damaged_(std::move(damaged)) {}
    RestoreTarget restore_target(std::string_view table) override {
        // std::exchange empties damaged_, so only the first lookup of a table writes the file;
        // later calls just forward.
        if (!damaged_.empty()) write_file(record_, std::exchange(damaged_, {}));
        return inner_.restore_target(table);
    }

  private:
    fs::path record_;
    std::string damaged_;
};

TEST_F(RestoreTest, ARecordDamagedAtItsEndChangesNothingHoweverManyRowsItHolds) {
    // More rows than the restore reads or inserts at a time.
    run_sql(file_,
            "INSERT INTO libraries VALUES (4, 'Large');"
            "CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000)"
            " INSERT INTO library_4 SELECT i, 1000 + i, 'f' || i FROM n;");
    // The 9000 rows point at tracks from 1001 upward, so the cleanup deletes all of them plus the
    // fixture's 3, giving 9003.
    const std::string before = exact_dump(file_);
    const CleanupResult cleaned = clean();
    const std::string stamp = stamp_of(cleaned);
    const fs::path record = backup_record_path(backups_, stamp);
    const std::string written = read_file(record);
    const std::string after_cleanup = exact_dump(file_);
    std::string checksum = written;
    // The last character is the newline, so this flips a digit of the end line's checksum between
    // 0 and 1, which always makes it differ.
    char& digit = checksum[checksum.size() - 2];
    digit = digit == '0' ? '1' : '0';
    std::string last_row = written;
    // Damage at the very last row means the whole record has to be checked before anything is
    // written.
    last_row[last_row.rfind("f9000")] = 'g';
    const std::string changed = "it was changed since it was written";
    for (const std::string& damaged : {checksum, last_row}) {
        write_file(record, damaged);
        EXPECT_EQ(restore_error(stamp),
                  "The backup set " + stamp + " cannot be put back: " + changed);
        EXPECT_EQ(exact_dump(file_), after_cleanup);
    }
    // Damaged after the check, while the rows go back: the whole restore is undone.
    write_file(record, written);
    {
        SQLiteDatabase database(file_, false);
        DatabaseScope scope(database);
        // The record is intact when it is checked and damaged once rows start going back. The
        // expected message and dump show the rows already inserted were undone.
        DamagesTheRecord damaging(database, record, last_row);
        EXPECT_EQ(
            test_support::failure_message([&] { restore_backup_set(damaging, backups_, stamp); }),
            "Restore was rolled back: " + changed);
    }
    EXPECT_EQ(exact_dump(file_), after_cleanup);
    // The restored good record still goes back in full, so the failed tries left nothing behind.
    write_file(record, written);
    EXPECT_EQ(restore(stamp).restored, 9003);
    EXPECT_EQ(exact_dump(file_), before);
}

TEST_F(RestoreTest, ASetThatNamesTracksOrLibrariesIsRefused) {
    const std::string stamp = "20261215-102030-000123";
    fs::create_directories(backups_);
    const std::string after = exact_dump(file_);
    for (const char* table : {"tracks2", "libraries", "library_1; DROP TABLE tracks2"}) {
        // A hand-written record with one row for the named table. The three names are the tracks
        // table, the libraries table and a library name followed by a second statement.
        DeletedTable rows{table, {{"id"}, {"track_id"}}, true, {{Integer(50), Integer(50)}}};
        // Removing the file first makes each case start from no record.
        fs::remove(backup_record_path(backups_, stamp));
        write_file(backup_record_path(backups_, stamp),
                   backup_record_text({"sqlite", "x", "x"}, ScanResult{}, {rows}));
        EXPECT_EQ(restore_error(stamp),
                  "The backup set " + stamp +
                      " cannot be put back: it names a table that is not a library table")
            << table;
    }
    EXPECT_EQ(exact_dump(file_), after);
}

TEST_F(RestoreTest, AMissingLibraryTableRollsBackTheWholeRestore) {
    const CleanupResult cleaned = clean();
    // Dropping a table the set writes to makes the restore fail part way, after other tables may
    // have taken rows.
    run_sql(file_, "DROP TABLE library_3;");
    const std::string after = exact_dump(file_);
    EXPECT_EQ(restore_error(stamp_of(cleaned)),
              "Restore was rolled back: The library table library_3 does not exist");
    EXPECT_EQ(exact_dump(file_), after);
}

TEST_F(RestoreTest, AColumnTheTableNoLongerHasRollsBackTheWholeRestore) {
    const CleanupResult cleaned = clean();
    // Renaming a column leaves the table present, but one saved column has nowhere to go.
    run_sql(file_, "ALTER TABLE library_3 RENAME COLUMN fn TO filename;");
    const std::string after = exact_dump(file_);
    EXPECT_EQ(restore_error(stamp_of(cleaned)),
              "Restore was rolled back: The library table library_3 has no column fn to put back");
    EXPECT_EQ(exact_dump(file_), after);
}

TEST_F(RestoreTest, TheSetRecordsItsDatabaseWhateverPathOpenedIt) {
    fs::create_directories(dir_ / "sub");
    // A roundabout path to the same file: the set must record the canonical path, whatever path
    // opened it.
    const fs::path roundabout = dir_ / "sub" / ".." / "." / "tracks.db";
    CleanupResult cleaned;
    {
        SQLiteDatabase database(roundabout, false);
        DatabaseScope scope(database);
        cleaned = clean_orphaned_entries(database, backups_);
    }
    const std::vector<BackupSetSummary> sets = list_backup_sets(backups_);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_TRUE(sets[0].origin.has_value());
    EXPECT_EQ(sets[0].origin->engine, "sqlite");
    EXPECT_EQ(sets[0].origin->identity, utf8(fs::canonical(file_)));
    EXPECT_EQ(sets[0].origin->shown, utf8(fs::canonical(file_)));
    SQLiteDatabase direct(file_);
    DatabaseScope scope(direct);
    EXPECT_TRUE(direct.origin().same_database(*sets[0].origin));
    fs::copy_file(file_, dir_ / "other.db");
    SQLiteDatabase other(dir_ / "other.db");
    DatabaseScope other_scope(other);
    // A byte-for-byte copy at another path is a different database, so the origin names the file
    // and not its contents.
    EXPECT_FALSE(other.origin().same_database(*sets[0].origin));
}

TEST_F(RestoreTest, ALibraryNameLongerThanTheFirstPartReadKeepsItsSetsOrigin) {
    // A 9000-character library name in the record must not cost the set its origin, its library
    // names or its count in the list.
    const std::string name(9000, 'n');
    run_sql(file_, "UPDATE libraries SET name = '" + name + "' WHERE id = 3;");
    const CleanupResult cleaned = clean();
    std::vector<SkippedBackupFile> skipped;
    const std::vector<BackupSetSummary> sets = list_backup_sets(backups_, &skipped);
    EXPECT_TRUE(skipped.empty());
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_TRUE(sets[0].origin.has_value());
    EXPECT_EQ(sets[0].origin->identity, utf8(fs::canonical(file_)));
    EXPECT_EQ(sets[0].libraries, (std::vector<std::string>{"Rock", name}));
    EXPECT_EQ(sets[0].entries, 3);
    EXPECT_EQ(restore(sets[0].stamp).restored, 3);
}

#ifndef _WIN32
// Runs the sqlite3 shell as a user would: `sqlite3 DATABASE < FILE`.
int replay(const fs::path& database, const fs::path& script) {
    // Both paths sit inside single quotes for the shell. std::system returns the shell's exit
    // status, which the caller expects to be 0.
    const std::string command = "sqlite3 '" + database.string() + "' < '" + script.string() + "'";
    return std::system(command.c_str());
}

TEST(RestoreFile, TheShellPutsBackWhatWasThereWhateverItHolds) {
    const struct {
        const char* what;
        const char* encoding;
        const char* setup;
    } cases[] = {
        {"carriage returns before line ends in text and in a column name", "UTF-8",
         "CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT,"
         " \"a\r\nb\" TEXT);"
         "INSERT INTO library_4 VALUES (1, 30, 'x' || char(13, 10) || 'y' || char(13), 'z'),"
         " (2, 31, char(13, 10), char(13, 10));"},
        {"text with NUL in a UTF-16 database (little end first)", "UTF-16le",
         "CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);"
         "INSERT INTO library_4 VALUES (1, 30, 'nul' || char(0) || 'byte'),"
         " (2, 31, 'Лебедь 🎵' || char(13, 10) || char(0));"},
        {"text with NUL in a UTF-16 database (big end first)", "UTF-16be",
         "CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);"
         "INSERT INTO library_4 VALUES (1, 30, 'nul' || char(0) || 'byte');"},
        {"a table without a key whose deleted rows share ids", "UTF-8",
         "CREATE TABLE library_4 (id, track_id, fn);"
         "INSERT INTO library_4 VALUES (3, 2, 'kept'), (1, 24, 'one'), (1, 26, 'twin'),"
         " (3, 27, 'beside a kept row'), (2, 25, 'a'), (2, 25, 'same key');"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir dir;
        const fs::path file = dir / "tracks.db";
        // The encoding can only be chosen before the file holds a table. Creating and dropping one
        // writes the file, which fixes that encoding before the fixture's tables are added.
        run_sql(file, std::string("PRAGMA encoding = '") + c.encoding +
                          "'; CREATE TABLE first (a); DROP TABLE first;");
        test_support::make_library_database(file);
        run_sql(file, std::string("INSERT INTO libraries VALUES (4, 'Four');") + c.setup);
        const std::string before = exact_dump(file);
        // Each case is cleaned twice from the same start: first the shell replays backup_files[2],
        // the set's SQL file, then the program restores the newer set. Both must give the exact
        // dump taken before.
        for (const bool by_program : {false, true}) {
            CleanupResult cleaned;
            {
                SQLiteDatabase database(file, false);
                DatabaseScope scope(database);
                cleaned = clean_orphaned_entries(database, dir / "backups");
            }
            // Makes sure each cleanup deleted something, so the comparison after the restore tests
            // a real change.
            ASSERT_NE(exact_dump(file), before);
            if (by_program) {
                SQLiteDatabase database(file, false);
                DatabaseScope scope(database);
                restore_backup_set(database, dir / "backups", stamp_of(cleaned));
            } else {
                ASSERT_EQ(replay(file, cleaned.backup_files.at(2)), 0);
            }
            EXPECT_EQ(exact_dump(file), before) << (by_program ? "program" : "shell");
        }
    }
}
#endif

// Two restores of one set started together: the second waits for the first and then finds
// every row there, so a table without a key holds each row once.
TEST(RestoreSideBySide, TwoRestoresOfOneSetPutEachRowBackOnce) {
    // The keyless library_1 holds two rows that share id 3, and three of its rows have track ids
    // missing from tracks2, so three rows are deleted.
    test_support::TempDir dir;
    const fs::path file = dir / "tracks.db";
    run_sql(file,
            "CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);"
            "CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO tracks2 VALUES (1); INSERT INTO libraries VALUES (1, 'Keyless');"
            "CREATE TABLE library_1 (id, track_id, fn);"
            "INSERT INTO library_1 VALUES (1, 1, 'kept'), (2, 20, 'a'), (3, 21, 'b'),"
            " (3, 22, 'c');");
    const std::string before = exact_dump(file);
    CleanupResult cleaned;
    {
        SQLiteDatabase database(file, false);
        DatabaseScope scope(database);
        cleaned = clean_orphaned_entries(database, dir / "backups");
    }
    ASSERT_EQ(cleaned.deleted, 3);

    // The engine's write lock, held by another connection until both restores wait.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(utf8(file).c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock on this extra connection, so neither restore can write
    // until it is rolled back.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Both wrappers get this latch, and the main thread waits on it before releasing the lock.
    std::latch arrived(2);
    struct Outcome {
        RestoreResult result;
        std::string error;
    };
    Outcome outcomes[2];
    std::vector<std::thread> restores;
    for (Outcome& outcome : outcomes) {
        // Each thread writes only its own Outcome. Exceptions are turned into text, so a failure
        // shows up in the expectations on the main thread instead of ending the process.
        restores.emplace_back([&] {
            try {
                SQLiteDatabase database(file, false);
                DatabaseScope scope(database);
                test_support::ArrivingDatabase arriving(database, arrived);
                outcome.result = restore_backup_set(arriving, dir / "backups", stamp_of(cleaned));
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
        });
    }
    arrived.wait();
    // Rolling back frees the lock; the threads are joined only after the holder is closed.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    for (std::thread& restore : restores) restore.join();
    for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.error, "");
    // Together the two restores put back 3 rows and find 3 already there: each row goes back once,
    // and the dump shows no duplicates in the keyless table.
    EXPECT_EQ(outcomes[0].result.restored + outcomes[1].result.restored, 3);
    EXPECT_EQ(outcomes[0].result.kept + outcomes[1].result.kept, 3);
    EXPECT_EQ(exact_dump(file), before);
}

TEST(BackupSetList, ListsTheSetsNewestFirstWithWhatTheListShows) {
    test_support::TempDir dir;
    const fs::path file = dir / "tracks.db";
    test_support::make_library_database(file);
    const fs::path backups = dir / "backups";
    // A backups folder that does not exist yet gives an empty list.
    EXPECT_TRUE(list_backup_sets(backups).empty());
    SQLiteDatabase database(file);
    DatabaseScope scope(database);
    const ScanResult scan = scan_libraries(database);
    for (const char* stamp : {"20261215-102030-000123", "20261217-090000-000000"}) {
        // Two sets with explicit stamps; the older-style set added next has a stamp between them.
        create_backup(database, scan, backups, stamp);
    }
    // A set written before the record holds its report and its restore file only.
    const std::string old_stamp = "20261216-120000-000001";
    ScanResult old_scan = scan;
    std::erase_if(old_scan.libraries,
                  [](const LibraryResult& library) { return library.library_name != "Rock"; });
    write_file(backups / ("orphaned-entries-" + old_stamp + ".json"),
               report_text(old_scan, "2026-12-16T12:00:00.000001+00:00", "\n"));
    write_file(backups / ("deleted-rows-" + old_stamp + ".sql"), "BEGIN;\nCOMMIT;\n");
    // Files that are no set.
    write_file(backups / "orphaned-entries-latest.json", "{}");
    write_file(backups / "deleted-rows-20261218-000000-00000.rows", "x");
    write_file(backups / "notes.txt", "x");

    const std::vector<BackupSetSummary> sets = list_backup_sets(backups);
    // The sets come newest first by stamp, the older-style one included.
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].stamp, "20261217-090000-000000");
    EXPECT_EQ(sets[1].stamp, old_stamp);
    EXPECT_EQ(sets[2].stamp, "20261215-102030-000123");
    for (const BackupSetSummary& set : sets) EXPECT_EQ(set.folder, backups);
    EXPECT_EQ(sets[0].entries, 3);
    EXPECT_EQ(sets[0].libraries, (std::vector<std::string>{"Rock", "Ärger"}));
    ASSERT_TRUE(sets[0].origin.has_value());
    EXPECT_TRUE(sets[0].origin->same_database(database.origin()));
    EXPECT_EQ(sets[1].entries, 2);
    EXPECT_EQ(sets[1].libraries, (std::vector<std::string>{"Rock"}));
    // A set with no record has no origin, even though its report still gives its count and its
    // libraries.
    EXPECT_FALSE(sets[1].origin.has_value());
    EXPECT_EQ(sets[2].entries, 3);

    // A set without a record cannot be restored by the program; the message points to its SQL file
    // instead.
    EXPECT_EQ(test_support::failure_message([&] {
                  SQLiteDatabase writer(file, false);
                  DatabaseScope writer_scope(writer);
                  restore_backup_set(writer, backups, old_stamp);
              }),
              "The backup set " + old_stamp +
                  " was written before the program could put sets back; replay " +
                  utf8(backups / ("deleted-rows-" + old_stamp + ".sql")) +
                  " with the engine's own client");
}

#ifndef _WIN32
// A record that is no regular file is refused at once: a pipe would hold the restore for ever,
// and a link would put back whatever file it leads to.
TEST(RestoreFromRecord, ARecordThatIsNoRegularFileIsRefusedAndNothingChanges) {
    const struct {
        const char* what;
        std::function<void(const fs::path& record, const fs::path& real)> make;
    } cases[] = {
        {"a pipe", [](const fs::path& record,
                      const fs::path&) { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }},
        {"a link to the record itself",
         [](const fs::path& record, const fs::path& real) { fs::create_symlink(real, record); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir dir;
        const fs::path file = dir / "tracks.db";
        const fs::path backups = dir / "backups";
        test_support::make_library_database(file);
        CleanupResult cleaned;
        {
            SQLiteDatabase database(file, false);
            DatabaseScope scope(database);
            cleaned = clean_orphaned_entries(database, backups);
        }
        const std::string stamp = stamp_of(cleaned);
        const std::string after = test_support::dump_tables(file);
        const fs::path record = backup_record_path(backups, stamp);
        const fs::path real = dir / "moved.rows";
        // The real record is moved aside, and the case puts a pipe or a link in its place.
        fs::rename(record, real);
        c.make(record, real);

        SQLiteDatabase database(file, false);
        DatabaseScope scope(database);
        // Both cases fail with the same read error, and the tables are left as the cleanup left
        // them.
        EXPECT_EQ(
            test_support::failure_message([&] { restore_backup_set(database, backups, stamp); }),
            "The backup set " + stamp + " cannot be put back: Cannot read the backup set " +
                utf8(record));
        EXPECT_EQ(test_support::dump_tables(file), after);
    }
}
#endif

// Files named like a set's that the list cannot read, each beside a set that can.
TEST(BackupSetList, PassesOverWhatItCannotReadAndTheSetBesideGoesBack) {
    const std::string odd = "20261216-120000-000001";
    const std::string record = "deleted-rows-" + odd + ".rows";
    const std::string report = "orphaned-entries-" + odd + ".json";
    // The first two lines of a record, used to build records that get past the header and fail
    // further on.
    const std::string head = "Sonavelt Library Cleaner backup set 1\norigin T6:sqlite T1:x T1:x\n";
    const struct {
        const char* what;
        std::string file;
        std::function<void(const fs::path&)> make;
        UnreadReason reason;
    } cases[] = {
#ifndef _WIN32
        {"a pipe named like a record", record,
         [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         UnreadReason::not_a_file},
        {"a pipe named like a report", report,
         [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         UnreadReason::not_a_file},
        {"a link named like a record", record,
         [](const fs::path& path) {
             for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path())) {
                 if (entry.path().extension() == ".rows") {
                     // Links by file name only, so the link resolves inside the backups folder to
                     // the cleanup's real record.
                     fs::create_symlink(entry.path().filename(), path);
                     return;
                 }
             }
         },
         UnreadReason::not_a_file},
#endif
        {"a folder named like a record", record,
         [](const fs::path& path) { fs::create_directory(path); }, UnreadReason::not_a_file},
        {"a report of nested brackets", report,
         [](const fs::path& path) { write_file(path, std::string(200'000, '[')); },
         UnreadReason::not_written_here},
        {"a report whose count has a hundred thousand digits", report,
         [](const fs::path& path) {
             // A count far too long for any integer must make the report unreadable rather than
             // break the list.
             write_file(path, R"({"orphan_count": )" + std::string(100'000, '9') +
                                  R"(, "tracks_count": 1, "libraries": []})");
         },
         UnreadReason::not_written_here},
        {"a record whose count has a hundred thousand digits", record,
         [&](const fs::path& path) {
             // A count with a hundred thousand digits in the record is reported as changed, not as
             // foreign.
             write_file(path, head + "entries I" + std::string(100'000, '9') + "\n");
         },
         UnreadReason::changed},
        {"a record whose text is longer than the record", record,
         [&](const fs::path& path) { write_file(path, head + "entries I1\nlibrary T99:x\n"); },
         UnreadReason::changed},
        {"an empty record", record, [](const fs::path& path) { write_file(path, ""); },
         UnreadReason::not_written_here},
    };
    // For each case the list must report exactly that one path and reason, still show the real set
    // with its origin, and restore that set's 3 rows to the dump taken before cleaning.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir dir;
        const fs::path file = dir / "tracks.db";
        const fs::path backups = dir / "backups";
        test_support::make_library_database(file);
        std::string before = test_support::dump_tables(file);
        CleanupResult cleaned;
        {
            SQLiteDatabase database(file, false);
            DatabaseScope scope(database);
            cleaned = clean_orphaned_entries(database, backups);
        }
        c.make(backups / c.file);

        std::vector<SkippedBackupFile> skipped;
        const std::vector<BackupSetSummary> sets = list_backup_sets(backups, &skipped);
        EXPECT_EQ(skipped, (std::vector<SkippedBackupFile>{{backups / c.file, c.reason}}));
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].stamp, stamp_of(cleaned));
        ASSERT_TRUE(sets[0].origin.has_value());
        SQLiteDatabase database(file, false);
        DatabaseScope scope(database);
        EXPECT_EQ(restore_backup_set(database, backups, sets[0].stamp).restored, 3);
        EXPECT_EQ(test_support::dump_tables(file), before);
    }
}

}  // namespace
