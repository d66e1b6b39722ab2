/*
 * Exercises the orphaned-entry cleanup against a MySQL-family server, checking which library rows
 * it deletes, the result it returns, the backup files it writes and what the server holds
 * afterwards. Most tests load the shared SQLite fixture into a server database in SetUp and
 * compare a dump with expected_dump, which applies an SQL script to a fresh copy of the same
 * fixture; others build their tables with explicit statements. Wrappers derived from
 * ForwardingDatabase sit between the cleaner and its connection: they let another session change
 * or lock rows, kill the connection or remove the report at a chosen call, or count the commands
 * sent. Each cleanup runs inside a DatabaseScope, and the Transport table repeats tests over
 * batched and row-by-row deletions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

#include "library_cleaner/backup_sets.h"
#include "library_cleaner/cleaner.h"
#include "library_cleaner/database.h"
#include "library_cleaner/mysql_database.h"
#include "library_cleaner/scanner.h"
#include "support/arriving_database.h"
#include "support/failure_message.h"
#include "support/forwarding_database.h"
#include "support/mysql_fixture.h"
#include "support/sqlite_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using library_cleaner::CleanupResult;
using library_cleaner::Database;
using library_cleaner::DatabaseError;
using library_cleaner::DatabaseScope;
using library_cleaner::EngineError;
using library_cleaner::Integer;
using library_cleaner::MySQLDatabase;
using library_cleaner::Params;
using library_cleaner::Row;
using library_cleaner::Value;

// Lets a test act from outside right before the deletions of each library.
class InterceptedDatabase : public test_support::ForwardingDatabase {
  public:
    // Keeps the callback; the wrapped connection must outlive this object, since every call it
    // does not override is forwarded to it.
    InterceptedDatabase(Database& inner, std::function<void(int)> before_execute)
        : ForwardingDatabase(inner), before_execute_(std::move(before_execute)) {}

    // The counter goes up before the callback runs, so the first deletion statement passes 1 and
    // the next one 2; the callback, including any commit made by another session, finishes before
    // the forwarded statement is sent.
    Integer execute_many(std::string_view sql, const std::vector<Params>& rows) override {
        before_execute_(++executions_);
        return inner_.execute_many(sql, rows);
    }

  private:
    std::function<void(int)> before_execute_;
    // Number of deletion statements seen so far; starting at 0 makes the first call number 1.
    int executions_ = 0;
};

// Lists one folder's entries without descending, in whatever order the filesystem gives, so
// callers sort the list or compare only its size; std::filesystem::directory_iterator throws if
// the folder does not exist, so an empty result also shows that the folder was created.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

using test_support::run_client;
using test_support::server_dump;

// Each test gets its own temporary folder and server database, filled by SetUp from the SQLite
// fixture; tests that need other tables build them in databases of their own or, in the subclass,
// replace SetUp.
class MySQLCleanupTest : public ::testing::Test {
  protected:
    // The SQLite fixture on the server: orphaned are library_1 rows 2 and 4, library_3 row 7.
    void SetUp() override {
        // The fixture passes through a SQLite file first, so that expected_dump can load its
        // expected state along the identical path and the two dumps differ only by the script.
        test_support::make_library_database(temp_ / "library.db");
        database_.load_sqlite(temp_ / "library.db");
    }

    // The dump of the fixture after `script` ran on it, loaded the same way.
    std::string expected_dump(const std::string& script) {
        // A fixed name: a test that calls this more than once removes the file between calls.
        const fs::path file = temp_ / "expected.db";
        test_support::make_library_database(file);
        test_support::run_sql(file, script);
        // A separate server database, so the dump of the database under test is not touched.
        test_support::MySQLTestDatabase expected;
        expected.load_sqlite(file);
        return expected.dump();
    }

    // Only a path: nothing here creates the folder, which lets tests check that a cleanup with
    // nothing to do never made it.
    fs::path backups() const { return temp_ / "backups"; }

    test_support::TempDir temp_;
    // Declared after temp_, so it is destroyed first, while the temporary folder still exists.
    test_support::MySQLTestDatabase database_;
};

TEST(MySQLDecimalIds, WholeNumbersInColumnsWithAScaleAreFoundAndDeletedExactly) {
    test_support::TempDir temp;
    test_support::MySQLTestDatabase database;
    // Twenty-six digits, beyond any 64-bit integer; the scan must still match this libraries row
    // to the table carrying the same digits in its name.
    const std::string wide = "10000000000000000000000001";
    const std::string table = "library_" + wide;
    const char* ids = " (id DECIMAL(30,2) PRIMARY KEY, track_id DECIMAL(30,2), fn TEXT)";
    // tracks2 holds only 9007199254740992, so in library_1 the rows pointing at
    // 18446744073709551617 and 9007199254740993 are orphaned and the row pointing at
    // 9007199254740992 is kept, as is the wide library's single row. A double cannot tell
    // 9007199254740993 from 9007199254740992, and 18446744073709551617 exceeds an unsigned 64-bit
    // integer.
    database.run({"CREATE TABLE tracks2 (track_id DECIMAL(30,2) PRIMARY KEY)",
                  "CREATE TABLE libraries (id DECIMAL(30,2) PRIMARY KEY, name TEXT)",
                  "CREATE TABLE " + table + ids, std::string("CREATE TABLE library_1") + ids,
                  "INSERT INTO libraries VALUES (" + wide + ", 'Wide'), (1, 'One')",
                  // Each id's neighbour is what a real number would make of it.
                  "INSERT INTO tracks2 VALUES (9007199254740992)",
                  "INSERT INTO library_1 VALUES (9007199254740993, 18446744073709551617, 'a'),"
                  " (9007199254740992, 9007199254740992, 'kept'),"
                  " (18446744073709551617, 9007199254740993, 'b')",
                  "INSERT INTO " + table + " VALUES (1, 9007199254740992, 'kept')"});
    auto connection = database.connection();
    CleanupResult result;
    {
        DatabaseScope scope(*connection);
        // This cleanup's scope ends before the checks; the later scope reads the table afresh.
        result = library_cleaner::clean_orphaned_entries(*connection, temp / "backups");
    }
    // Libraries come in the order of their names, 'One' before 'Wide', so index 0 is library_1 and
    // index 1 the wide table.
    ASSERT_EQ(result.scan.library_count(), 2u);
    EXPECT_EQ(result.scan.libraries[1].table_name, table);
    EXPECT_EQ(result.scan.libraries[1].total_entries, 1);
    const auto& orphaned = result.scan.libraries[0].orphaned;
    ASSERT_EQ(orphaned.size(), 2u);
    // Ids and track ids compare as exact Integer values, so any value rounded through a double on
    // the way would fail these checks.
    EXPECT_EQ(orphaned[0].row_id, Integer("9007199254740993"));
    EXPECT_EQ(orphaned[0].track_id, Integer("18446744073709551617"));
    EXPECT_EQ(orphaned[1].row_id, Integer("18446744073709551617"));
    EXPECT_EQ(orphaned[1].track_id, Integer("9007199254740993"));
    EXPECT_EQ(result.deleted, 2);

    DatabaseScope scope(*connection);
    EXPECT_EQ(connection->fetchall("SELECT id, track_id FROM library_1"),
              (std::vector<library_cleaner::Row>{
                  {Integer("9007199254740992"), Integer("9007199254740992")}}));
    // The connection is closed while the command-line client replays the restore file, and
    // connected again afterwards to read the result.
    connection->close();

    // Put back exactly, though each id's neighbour equals it as a real.
    ASSERT_EQ(result.backup_files.size(), 3u);
    // A zero exit status from the client is required before the restored rows are compared.
    ASSERT_EQ(run_client("mariadb", "", database.name(), "<", result.backup_files[1]), 0);
    connection->connect();
    EXPECT_EQ(
        connection->fetchall("SELECT id, track_id, fn FROM library_1 ORDER BY id"),
        (std::vector<library_cleaner::Row>{
            {Integer("9007199254740992"), Integer("9007199254740992"), std::string("kept")},
            {Integer("9007199254740993"), Integer("18446744073709551617"), std::string("a")},
            {Integer("18446744073709551617"), Integer("9007199254740993"), std::string("b")}}));
}

TEST(MySQLDecimalIds, AFractionStopsTheScanEvenWhereARealWouldRoundItAway) {
    // Each case pairs a fractional track id with the exact message the scan raises: the short
    // value appears as 3.5, the wide one quoted with both of its stored decimals.
    const struct {
        std::string track_id, message;
    } cases[] = {
        {"3.50", "Track id in library_1 is not a whole number: 3.5"},
        {"10000000000000000000000001.50",
         "Track id in library_1 is not a whole number: '10000000000000000000000001.50'"},
    };
    // A double holding 10000000000000000000000001.50 has no fractional part left, so only a check
    // on the exact decimal can reject the second case.
    for (const auto& c : cases) {
        // A new server database per case, so the second case does not meet the first one's tables.
        test_support::MySQLTestDatabase database;
        database.run({"CREATE TABLE tracks2 (track_id INT)",
                      "CREATE TABLE libraries (id INT, name TEXT)",
                      "CREATE TABLE library_1 (id INT, track_id DECIMAL(30,2), fn TEXT)",
                      "INSERT INTO libraries VALUES (1, 'One')",
                      "INSERT INTO library_1 VALUES (1, " + c.track_id + ", 'f')"});
        auto connection = database.connection();
        DatabaseScope scope(*connection);
        EXPECT_EQ(test_support::failure_message<library_cleaner::IntegerConversionError>(
                      [&] { library_cleaner::scan_libraries(*connection); }),
                  c.message);
    }
}

TEST_F(MySQLCleanupTest, NothingOrphanedReturnsTheScanAndWritesNothing) {
    // Tracks 10, 11 and 12 are the ones the fixture's three orphaned rows point at, so nothing is
    // orphaned any more.
    database_.run({"INSERT INTO tracks2 (track_id) VALUES (10), (11), (12)"});
    const std::string before = database_.dump();
    auto connection = database_.connection();
    DatabaseScope scope(*connection);

    CleanupResult result = library_cleaner::clean_orphaned_entries(*connection, backups());
    // The returned scan equals a fresh one: a cleanup with nothing to delete hands back its scan
    // unchanged.
    EXPECT_EQ(result.scan, library_cleaner::scan_libraries(*connection));
    EXPECT_EQ(result.scan.library_count(), 3u);
    EXPECT_EQ(result.deleted, 0);
    EXPECT_TRUE(result.backup_files.empty());
    // No backup folder is created when there is nothing to delete, and the dump shows nothing was
    // changed.
    EXPECT_FALSE(fs::exists(backups()));
    EXPECT_EQ(database_.dump(), before);
}

TEST_F(MySQLCleanupTest, RemovesExactlyTheOrphanedRowsAndWritesTheReportAndTheRestoreFile) {
    auto connection = database_.connection();
    CleanupResult result;
    {
        DatabaseScope scope(*connection);
        result = library_cleaner::clean_orphaned_entries(*connection, backups());
    }
    // Three orphans: library_1 rows 2 and 4 and library_3 row 7.
    EXPECT_EQ(result.scan.orphan_count(), 3u);
    EXPECT_EQ(result.deleted, 3);
    ASSERT_EQ(result.backup_files.size(), 3u);
    // Sorted by name the files come as the rows file, the restore script, then the report, the
    // reverse of their order in backup_files; no other file is left in the folder.
    std::vector<fs::path> files = files_in(backups());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{result.backup_files[2], result.backup_files[1],
                                            result.backup_files[0]}));
    EXPECT_EQ(result.backup_files[2].extension(), ".rows");
    const std::string report_name = result.backup_files[0].filename().string();
    EXPECT_TRUE(report_name.starts_with("orphaned-entries-") && report_name.ends_with(".json"))
        << report_name;
    // The quoted filename must appear as raw UTF-8, so the report writes non-ASCII text without
    // escaping it.
    EXPECT_NE(test_support::read_file(result.backup_files[0]).find("\"Лебедь.flac\""),
              std::string::npos);

    // The expected state is the fixture with exactly those three rows removed.
    EXPECT_EQ(database_.dump(), expected_dump("DELETE FROM library_1 WHERE id IN (2, 4);"
                                              "DELETE FROM library_3 WHERE id = 7;"));
}

// Two cleanups started together: the second waits for the first and then scans what it left, so
// it deletes nothing and writes no set; the one set holds what its own cleanup deleted.
TEST_F(MySQLCleanupTest, TwoCleanupsAtOnceLeaveOneSetOfWhatWasDeleted) {
    // holder locks through its own connection and transaction, which stay open until the rollback
    // below.
    auto holder = database_.connection();
    DatabaseScope holder_scope(*holder);
    // Two orphaned rows, held until both cleanups wait.
    holder->fetchall("SELECT id FROM library_1 WHERE id IN (2, 4) FOR UPDATE");
    // Both cleanups count this down through their ArrivingDatabase wrappers; the main thread waits
    // for both before it releases the rows.
    std::latch arrived(2);
    // Result or error text per thread: an exception leaving a thread's function would call
    // std::terminate, so each thread catches it and stores the text for the main thread to check
    // after join.
    struct Outcome {
        CleanupResult result;
        std::string error;
    };
    Outcome outcomes[2];
    std::vector<std::thread> cleanups;
    for (Outcome& outcome : outcomes) {
        // outcome refers to this thread's own array element, so the two threads never write the
        // same Outcome and join is the only synchronisation needed.
        cleanups.emplace_back([&] {
            try {
                auto connection = database_.connection();
                DatabaseScope scope(*connection);
                test_support::ArrivingDatabase arriving(*connection, arrived);
                outcome.result = library_cleaner::clean_orphaned_entries(arriving, backups());
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
        });
    }
    arrived.wait();
    // Ending holder's transaction releases rows 2 and 4, so the waiting cleanups can go on.
    holder->rollback();
    for (std::thread& cleanup : cleanups) cleanup.join();
    for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.error, "");
    // Only the sums are checked, since which thread reaches the rows first is not fixed.
    EXPECT_EQ(outcomes[0].result.deleted + outcomes[1].result.deleted, 3);
    EXPECT_EQ(outcomes[0].result.backup_files.size() + outcomes[1].result.backup_files.size(), 3u);
    const std::vector<library_cleaner::BackupSetSummary> sets =
        library_cleaner::list_backup_sets(backups());
    // A single set, marked committed and counting all three entries: the other cleanup left no set
    // of its own.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].entries, 3);
    EXPECT_TRUE(sets[0].committed);
    EXPECT_EQ(files_in(backups()).size(), 3u);
    EXPECT_EQ(database_.dump(), expected_dump("DELETE FROM library_1 WHERE id IN (2, 4);"
                                              "DELETE FROM library_3 WHERE id = 7;"));
}

// A library kept in a view: the engine would delete through it, but nothing could put the
// entries back, so the cleanup stops before it writes or deletes anything.
TEST_F(MySQLCleanupTest, ALibraryKeptInAViewIsRefusedBeforeAnythingIsWritten) {
    // store_13's rows are reachable through the view library_13, which the libraries table lists
    // as library 13 named Seen, so the scan treats the view as that library's table.
    database_.run({"CREATE TABLE store_13 (id BIGINT PRIMARY KEY, track_id BIGINT, fn TEXT)",
                   "INSERT INTO store_13 VALUES (1, 50, 'seen.mp3'), (2, 1, 'kept.mp3')",
                   "CREATE VIEW library_13 AS SELECT * FROM store_13",
                   "INSERT INTO libraries (id, name) VALUES (13, 'Seen')"});
    const std::string before = database_.dump();
    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    // The refusal names the library and the view; the unchanged dump and the absent folder show
    // nothing was deleted or written.
    EXPECT_EQ(test_support::failure_message(
                  [&] { library_cleaner::clean_orphaned_entries(*connection, backups()); }),
              "The library \"Seen\" is kept in library_13, which is a view, not a table: its "
              "entries could not be put back from a backup set, so nothing was cleaned.");
    EXPECT_EQ(database_.dump(), before);
    EXPECT_FALSE(fs::exists(backups()));
    // The lock ended with the refusal: the connection cleans once the view is gone.
    connection->execute("DROP VIEW library_13");
    // Both the view and its libraries row go, so the next scan no longer sees library 13.
    connection->execute("DELETE FROM libraries WHERE id = 13");
    connection->commit();
    // Same connection and scope as the refused cleanup: the fixture's three orphans are now
    // deleted.
    EXPECT_EQ(library_cleaner::clean_orphaned_entries(*connection, backups()).deleted, 3);
}

// Every entry's track came back after the set was written: nothing was deleted, so no set
// claims entries.
TEST_F(MySQLCleanupTest, ACleanupThatDeletesNothingLeavesNoSet) {
    // helper commits in its own session, so its tracks are visible to the cleaning session's later
    // statements.
    auto helper = database_.connection();
    DatabaseScope helper_scope(*helper);
    auto connection = database_.connection();
    // The helper's insert and commit finish before the first deletion statement is sent.
    InterceptedDatabase intercepted(*connection, [&](int execution) {
        if (execution == 1) {
            helper->execute("INSERT INTO tracks2 (track_id) VALUES (10), (11), (12)");
            helper->commit();
        }
    });
    CleanupResult result;
    {
        DatabaseScope scope(intercepted);
        result = library_cleaner::clean_orphaned_entries(intercepted, backups());
    }
    EXPECT_EQ(result.scan.orphan_count(), 3u);
    // The deletions see the committed tracks and remove no row.
    EXPECT_EQ(result.deleted, 0);
    EXPECT_TRUE(result.backup_files.empty());
    // files_in did not throw, so the backup folder was created, yet it holds no file.
    EXPECT_TRUE(files_in(backups()).empty());
}

TEST_F(MySQLCleanupTest, AnEntryWhoseTrackCameBackStaysAndIsNotCounted) {
    auto helper = database_.connection();
    DatabaseScope helper_scope(*helper);
    auto connection = database_.connection();
    InterceptedDatabase intercepted(*connection, [&](int execution) {
        if (execution == 1) {
            // Only track 10 comes back, so library_1 row 2 survives while row 4 and library_3 row
            // 7 are deleted.
            helper->execute("INSERT INTO tracks2 (track_id, title) VALUES (10, 'back')");
            helper->commit();
        }
    });
    CleanupResult result;
    {
        DatabaseScope scope(intercepted);
        result = library_cleaner::clean_orphaned_entries(intercepted, backups());
    }
    // The scan, taken earlier, still counts three; deleted counts only the rows actually removed.
    EXPECT_EQ(result.scan.orphan_count(), 3u);
    EXPECT_EQ(result.deleted, 2);
    // The expected state includes the helper's committed track, since the dumps compare the whole
    // database.
    EXPECT_EQ(database_.dump(), expected_dump("INSERT INTO tracks2 VALUES (10, 'back');"
                                              "DELETE FROM library_1 WHERE id = 4;"
                                              "DELETE FROM library_3 WHERE id = 7;"));
}

TEST_F(MySQLCleanupTest, AFailedSecondDeletionUndoesTheFirst) {
    // The trigger raises an error only for row 4 of library_1, and its message text becomes part
    // of the cleanup's error.
    database_.run(
        {"CREATE TRIGGER refuse_row_4 BEFORE DELETE ON library_1 FOR EACH ROW "
         "IF OLD.id = 4 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
         "'Deletion refused by the test'; END IF"});
    const std::string before = database_.dump();
    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    // A cleanup that returns normally is reported by ADD_FAILURE; an exception other than
    // DatabaseError leaves the test and fails it.
    try {
        library_cleaner::clean_orphaned_entries(*connection, backups());
        ADD_FAILURE() << "the cleanup did not fail";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cleanup was rolled back: Deletion refused by the test");
    }
    // The dump matches the one from before: every deletion made before the refusal was undone.
    EXPECT_EQ(database_.dump(), before);
    // The rollback ended the transaction: the connection is clean and sees the rows too.
    EXPECT_EQ(connection->fetchall("SELECT COUNT(*) FROM library_1").at(0).at(0),
              library_cleaner::Value(Integer(4)));
    // The set and the mark of a cleanup that did not finish.
    EXPECT_EQ(files_in(backups()).size(), 4u);
}

// A library table whose engine cannot roll back keeps what was deleted from it before a failure;
// the message says so only where that happened.
TEST_F(MySQLCleanupTest, AFailureSaysWhichTablesCouldNotRollBack) {
    // engines changes one table's storage engine; refusing_table and refused_row place the
    // trigger; kept_deletions is the script for expected_dump; message is the expected error,
    // where {backups} stands for the restore script's path.
    struct Case {
        const char* engines;
        const char* refusing_table;
        const char* refused_row;
        const char* kept_deletions;
        const char* message;
    };
    // The scan takes the libraries in name order: library_2, library_3, library_1.
    const std::vector<Case> cases{
        {"ALTER TABLE library_3 ENGINE=MyISAM", "library_1", "4",
         "DELETE FROM library_3 WHERE id = 7;",
         "Cleanup failed: Deletion refused by the test. It was rolled back except in library_3 "
         "(MyISAM), whose storage engine cannot undo changes: the entries deleted there before the "
         "failure stay deleted. The backup set holds them; \"{backups}\" puts them back."},
        {"ALTER TABLE library_1 ENGINE=Aria", "library_3", "7", "",
         "Cleanup was rolled back: Deletion refused by the test"},
    };
    // In the first case library_3 (MyISAM) is cleaned before library_1 fails on row 4, so row 7
    // stays deleted and the message names library_3; in the second the failure comes in library_3,
    // before library_1 (Aria) is reached, so only the plain rollback message is expected.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.engines);
        // Each case builds its own server database from the fixture, so the engine change and
        // trigger of one case do not reach the next.
        test_support::MySQLTestDatabase database;
        test_support::make_library_database(temp_ / "case.db");
        database.load_sqlite(temp_ / "case.db");
        // Removed so that the next case writes its SQLite file anew.
        fs::remove(temp_ / "case.db");
        database.run({test.engines, std::string("CREATE TRIGGER refuse BEFORE DELETE ON ") +
                                        test.refusing_table +
                                        " FOR EACH ROW IF OLD.id = " + test.refused_row +
                                        " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                                        "'Deletion refused by the test'; END IF"});
        // A folder per case, so the .sql file found below belongs to this case.
        const fs::path folder = temp_ / ("backups-" + std::string(test.refusing_table));
        auto connection = database.connection();
        DatabaseScope scope(*connection);
        std::string expected = test.message;
        const std::string message = test_support::failure_message(
            [&] { library_cleaner::clean_orphaned_entries(*connection, folder); });
        // Replaces the placeholder with the restore script's path; 9 is the length of "{backups}".
        // Without a placeholder or a .sql file, expected stays as written.
        for (const fs::path& file : files_in(folder)) {
            const auto at = expected.find("{backups}");
            if (file.extension() == ".sql" && at != std::string::npos) {
                expected.replace(at, 9, file.string());
            }
        }
        EXPECT_EQ(message, expected);
        // An empty script, as in the second case, means the expected state is the fixture itself.
        EXPECT_EQ(database.dump(), expected_dump(test.kept_deletions));
        // expected_dump always writes expected.db; removing it lets the next case build it afresh.
        fs::remove(temp_ / "expected.db");
    }
}

// Loses the report once it is written, before the rows are read, so that the set can never be put
// on the disk; counts the deletions.
class ReportVanishes : public test_support::ForwardingDatabase {
  public:
    ReportVanishes(Database& inner, fs::path folder)
        : ForwardingDatabase(inner), folder_(std::move(folder)) {}
    // Deletes every .json file in the folder at this call, then forwards it.
    std::unique_ptr<library_cleaner::DeletedRowsReader> deleted_rows(
        const library_cleaner::ScanResult& scan) override {
        for (const fs::path& file : files_in(folder_)) {
            if (file.extension() == ".json") fs::remove(file);
        }
        return inner_.deleted_rows(scan);
    }
    // Counts deletion statements sent, not rows deleted.
    Integer execute_many(std::string_view sql, const std::vector<Params>& rows) override {
        ++deletions;
        return inner_.execute_many(sql, rows);
    }
    int deletions = 0;

  private:
    fs::path folder_;
};

// A deletion from a table that cannot roll back is final at once: it waits until the set that
// holds its rows is on the disk, and one that never gets there deletes nothing.
TEST_F(MySQLCleanupTest, ASetNotYetOnTheDiskDeletesNothingFromATableThatCannotRollBack) {
    // library_3 cannot roll back, so any deletion from it would be final at once.
    database_.run({"ALTER TABLE library_3 ENGINE=MyISAM"});
    const std::string before = database_.dump();
    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    ReportVanishes vanishing(*connection, backups());
    const std::string message = test_support::failure_message(
        [&] { library_cleaner::clean_orphaned_entries(vanishing, backups()); });
    // The lost report surfaces as a rolled-back cleanup whose message mentions a file that could
    // not be opened.
    EXPECT_TRUE(message.starts_with("Cleanup was rolled back: ")) << message;
    EXPECT_NE(message.find("cannot open file"), std::string::npos) << message;
    // No deletion statement was sent at all.
    EXPECT_EQ(vanishing.deletions, 0);
    EXPECT_EQ(database_.dump(), before);
}

TEST_F(MySQLCleanupTest, TheRestoreFilePutsBackEveryColumnOfTheDeletedRowsAndNothingElse) {
    database_.run(
        {"INSERT INTO libraries (id, name) VALUES (4, 'Mixed')",
         "CREATE TABLE library_4 (id BIGINT UNSIGNED PRIMARY KEY, track_id BIGINT, "
         "fn VARCHAR(200) CHARACTER SET utf8mb4, d DECIMAL(30,10), r DOUBLE, f FLOAT, "
         "b VARBINARY(20), day DATE, moment DATETIME(6), stamp TIMESTAMP(6) NULL DEFAULT NULL, "
         "span TIME(3), y YEAR, bits BIT(10), e ENUM('a','b'), s SET('x','y','z'), "
         "twice DECIMAL(30,0) AS (id * 2) VIRTUAL) ENGINE=InnoDB",
         "INSERT INTO library_4 (id, track_id, fn, d, r, f, b, day, moment, stamp, span, y, bits, "
         "e, s) VALUES (18446744073709551615, 20, 'it''s \\\\ \"q\"\n Лебедь 🎵', "
         "12345678901234567890.0123456789, 0.1, 0.1, x'00ff27', '2024-02-29', "
         "'2024-03-31 02:30:00.123456', '2024-03-31 01:30:00.654321', '-838:59:58.999', 2155, "
         "b'1010101010', 'b', 'x,z'), (2, 21, NULL, -0.0000000001, -1.7976931348623157e308, "
         "3.4e38, x'', '1000-01-01', '9999-12-31 23:59:59.999999', '1970-01-01 00:00:01', "
         "'00:00:00', 1901, b'0', 'a', ''), (3, 1, 'kept', 1, 1, 1, NULL, NULL, NULL, NULL, NULL, "
         "NULL, NULL, NULL, NULL)"});
    // The state every restore below is measured against, taken before the cleanup.
    const std::string before = server_dump(database_.name(), temp_ / "before.sql");
    CleanupResult result;
    {
        auto connection = database_.connection();
        DatabaseScope scope(*connection);
        // The reading session's time zone must not move any TIMESTAMP.
        connection->execute("SET time_zone = '+05:30'");
        result = library_cleaner::clean_orphaned_entries(*connection, backups());
    }
    // Five rows: the fixture's three orphans and library_4 rows 18446744073709551615 and 2.
    ASSERT_EQ(result.deleted, 5);
    const fs::path restore = result.backup_files.at(1);
    ASSERT_EQ(restore.extension(), ".sql");
    // Replaying the restore script must reproduce the earlier dump exactly, every column included.
    ASSERT_EQ(run_client("mariadb", "", database_.name(), "<", restore), 0);
    EXPECT_EQ(server_dump(database_.name(), temp_ / "after.sql"), before);

    // A row that has come back since under a deleted id stays as it is; the others return.
    database_.run({"DELETE FROM library_1 WHERE id IN (2, 4)", "DELETE FROM library_4 WHERE id = 2",
                   "INSERT INTO library_4 (id, track_id, fn) VALUES (2, 1, 'came back')"});
    ASSERT_EQ(run_client("mariadb", "", database_.name(), "<", restore), 0);
    const std::string replayed = server_dump(database_.name(), temp_ / "replayed.sql");
    // The replay leaves the newer row 2 as it is and restores the rest.
    EXPECT_NE(replayed.find("'came back'"), std::string::npos) << replayed;
    // A second replay changes nothing, so the script can be run repeatedly.
    ASSERT_EQ(run_client("mariadb", "", database_.name(), "<", restore), 0);
    EXPECT_EQ(server_dump(database_.name(), temp_ / "twice.sql"), replayed);
    // Once the newer row 2 is gone, a final replay gives back the original state.
    database_.run({"DELETE FROM library_4 WHERE id = 2"});
    ASSERT_EQ(run_client("mariadb", "", database_.name(), "<", restore), 0);
    EXPECT_EQ(server_dump(database_.name(), temp_ / "last.sql"), before);
}

TEST_F(MySQLCleanupTest, AConnectionLostDuringTheDeletionsLeavesEveryRow) {
    const std::string before = database_.dump();
    // Before the first library's deletions their statement is not prepared yet; before the
    // second library's the first library's are done but not committed.
    for (int killed_before : {1, 2}) {
        SCOPED_TRACE("connection killed before the deletions of library " +
                     std::to_string(killed_before));
        auto helper = database_.connection();
        DatabaseScope helper_scope(*helper);
        auto connection = database_.connection();
        DatabaseScope scope(*connection);
        // The session's server-side id, so helper can kill exactly this connection.
        const Integer session = library_cleaner::to_integer(
            connection->fetchall("SELECT CONNECTION_ID()").at(0).at(0), "Connection id");
        InterceptedDatabase intercepted(*connection, [&](int execution) {
            // KILL CONNECTION from the helper session ends the cleaning session just before the
            // chosen deletion statement.
            if (execution == killed_before) helper->execute("KILL CONNECTION " + session.str());
        });
        // The deletion fails, then so does the rollback, whose own error reaches the caller.
        EXPECT_THROW(library_cleaner::clean_orphaned_entries(intercepted, backups()),
                     library_cleaner::EngineError);
        // Whichever moment the connection died, nothing was committed and every row remains.
        EXPECT_EQ(database_.dump(), before);
    }
}

// How the cleanup's deletions travel: in batches of `batch_rows`, or row by row.
struct Transport {
    std::string name;
    // When false, each entry is sent as a statement of its own.
    bool bulk;
    // The most entries one batch may carry.
    std::size_t batch_rows;
    // Commands the client sends for the deletions of library_1 (5 entries) and library_2 (1).
    int commands;
    // Run in the cleaning session before the cleanup.
    std::string session_setup = "";
};

// Worked counts: with batches of 4, library_1's five entries go as 4 then 1, two commands, plus
// one for library_2; with batches of 2 they go as 2, 2 and 1. The last row adds the one refused
// batch to five single commands.
const std::vector<Transport> kTransports = {
    {"batches of the default size", true, MySQLDatabase::kDefaultBatchRows, 1 + 1},
    {"one full batch ending on the last entry", true, 5, 1 + 1},
    {"a batch boundary right before the last entry", true, 4, 2 + 1},
    {"batches of two", true, 2, 3 + 1},
    {"row by row, bulk execution switched off", false, MySQLDatabase::kDefaultBatchRows, 5 + 1},
    // The server refuses the first batch; every entry then goes on its own.
    {"row by row after the server, logging statements, refused a batch", true,
     MySQLDatabase::kDefaultBatchRows, 1 + 5 + 1, "SET SESSION binlog_format='STATEMENT'"},
};

// Runs `disturb` before the first library's deletions and counts the commands they take.
class CountedDatabase : public test_support::ForwardingDatabase {
  public:
    CountedDatabase(Database& inner, std::function<void()> disturb)
        : ForwardingDatabase(inner), disturb_(std::move(disturb)) {}

    // After the scan, right before the backup set's locking read, which from then on holds the
    // entries against any other session until the cleanup ends.
    std::unique_ptr<library_cleaner::DeletedRowsReader> deleted_rows(
        const library_cleaner::ScanResult& scan) override {
        // disturb runs before the call is forwarded, so its committed changes are in place before
        // the set's locking read.
        disturb_();
        return inner_.deleted_rows(scan);
    }

    Integer execute_many(std::string_view sql, const std::vector<Params>& rows) override {
        // Commands sent; one bulk execution is one, although the server counts each of its rows
        // as an executed statement.
        const Integer before = test_support::session_counter_sum(inner_, {"QUESTIONS"});
        Integer deleted = inner_.execute_many(sql, rows);
        // Less the one that reads the counter.
        commands_ += test_support::session_counter_sum(inner_, {"QUESTIONS"}) - before - 1;
        return deleted;
    }

    Integer commands() const { return commands_; }

  private:
    std::function<void()> disturb_;
    Integer commands_ = 0;
};

// library_1 has five orphaned entries (rows 2, 3, 5, 6, 7), library_2 one (row 1).
class MySQLBatchedCleanupTest : public MySQLCleanupTest {
  protected:
    // Replaces the fixture's SetUp entirely: database_ starts empty and holds only these tables.
    void SetUp() override {
        // tracks2 holds 1, 2 and 3, so library_1 rows 2, 3, 5, 6 and 7 (tracks 10 to 14) and
        // library_2 row 1 (track 20) are orphaned.
        database_.run(
            {"CREATE TABLE tracks2 (track_id BIGINT UNSIGNED PRIMARY KEY, title TEXT)",
             "CREATE TABLE libraries (id BIGINT PRIMARY KEY, name TEXT)",
             "CREATE TABLE library_1 (id BIGINT PRIMARY KEY, track_id BIGINT UNSIGNED, fn TEXT)",
             "CREATE TABLE library_2 (id BIGINT PRIMARY KEY, track_id BIGINT UNSIGNED, fn TEXT)",
             "INSERT INTO tracks2 VALUES (1, 'one'), (2, 'two'), (3, 'three')",
             "INSERT INTO libraries VALUES (1, 'First'), (2, 'Second')",
             "INSERT INTO library_1 VALUES (1, 1, 'a.mp3'), (2, 10, 'b.mp3'), (3, 11, 'c.mp3'), "
             "(4, 2, 'd.mp3'), (5, 12, 'e.mp3'), (6, 13, 'f.mp3'), (7, 14, 'g.mp3')",
             "INSERT INTO library_2 VALUES (1, 20, 'h.mp3'), (2, 3, 'i.mp3')"});
    }

    // The transport is set on the connection before any scope opens it.
    std::unique_ptr<MySQLDatabase> cleaning_connection(const Transport& transport) {
        auto connection = database_.connection();
        connection->set_bulk_execution(transport.bulk, transport.batch_rows);
        return connection;
    }

    // Reads through a separate connection, so only committed rows are seen.
    std::vector<Row> ids_in(const std::string& table) {
        auto reader = database_.connection();
        DatabaseScope scope(*reader);
        return reader->fetchall("SELECT id FROM " + table + " ORDER BY id");
    }
};

// One single-column row per id, the shape fetchall returns for SELECT id.
std::vector<Row> id_rows(std::initializer_list<int> ids) {
    std::vector<Row> rows;
    for (int id : ids) rows.push_back({Integer(id)});
    return rows;
}

TEST_F(MySQLBatchedCleanupTest, EveryEntryIsGuardedAtItsOwnMomentHoweverTheRowsTravel) {
    for (const Transport& transport : kTransports) {
        SCOPED_TRACE(transport.name);
        auto helper = database_.connection();
        DatabaseScope helper_scope(*helper);
        auto connection = cleaning_connection(transport);
        // After the scan, another session changes four of the entries.
        CountedDatabase counted(*connection, [&] {
            helper->execute("INSERT INTO tracks2 VALUES (11, 'back')");
            helper->execute("UPDATE library_1 SET track_id=1 WHERE id=5");
            helper->execute("UPDATE library_1 SET track_id=15 WHERE id=6");
            helper->execute("DELETE FROM library_1 WHERE id=7");
            helper->commit();
        });
        CleanupResult result;
        {
            DatabaseScope scope(counted);
            EXPECT_EQ(connection->bulk_execution(), transport.bulk);
            // Run inside the scope, on the session the cleanup then uses.
            if (!transport.session_setup.empty()) connection->execute(transport.session_setup);
            result = library_cleaner::clean_orphaned_entries(counted, backups());
        }
        EXPECT_EQ(result.scan.orphan_count(), 6u);
        EXPECT_EQ(result.deleted, 2);
        EXPECT_EQ(counted.commands(), transport.commands);
        EXPECT_EQ(ids_in("library_1"), id_rows({1, 3, 4, 5, 6}));
        EXPECT_EQ(ids_in("library_2"), id_rows({2}));
        // The same rows again for the next transport.
        database_.run({"DROP TABLE tracks2, libraries, library_1, library_2"});
        // Dropping the tables and calling SetUp again rebuilds the same rows in the same database_
        // for the next transport.
        SetUp();
    }
}

TEST_F(MySQLBatchedCleanupTest, ALockWaitTimeoutInTheMiddleOfABatchUndoesEverything) {
    const std::string before = database_.dump();
    // Only the first and the last transports of the table.
    for (const Transport& transport : {kTransports.front(), kTransports.back()}) {
        SCOPED_TRACE(transport.name);
        auto helper = database_.connection();
        DatabaseScope helper_scope(*helper);
        // Row 5 is the third of library_1's five entries. The backup set's locking read holds
        // the entries themselves from before the deletions, so the wait is for the track that
        // another session is putting back, which the guard of row 5's deletion reads.
        helper->execute("INSERT INTO tracks2 (track_id) VALUES (12)");
        auto connection = cleaning_connection(transport);
        DatabaseScope scope(*connection);
        // One second instead of the server's default keeps the wait short.
        connection->execute("SET SESSION innodb_lock_wait_timeout=1");
        try {
            library_cleaner::clean_orphaned_entries(*connection, backups());
            ADD_FAILURE() << "the cleanup did not fail";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cleanup was rolled back: Lock wait timeout exceeded; try restarting "
                      "transaction");
        }
        // Only now does helper release key 12; the dump must match the state from before the loop,
        // so the next transport starts alike.
        helper->rollback();
        EXPECT_EQ(database_.dump(), before);
        // The failed cleanup left the connection usable, and it sees all seven rows.
        EXPECT_EQ(connection->fetchall("SELECT COUNT(*) FROM library_1").at(0).at(0),
                  library_cleaner::Value(Integer(7)));
    }
}

TEST_F(MySQLCleanupTest, BatchesStayWithinTheServersPacketLimit) {
    // 5,000 more orphaned entries in library_3 beside the fixture's three.
    std::string insert = "INSERT INTO library_3 VALUES ";
    // One multi-row INSERT; each row's track id equals its id, and all 5,000 rows end up deleted.
    for (int id = 101; id <= 5100; ++id) {
        insert += (id > 101 ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id) +
                  ", 'gone.mp3')";
    }
    database_.run({insert});
    // The limit is the server's at the moment a session starts; 5,000 entries in one batch
    // would be about 130 KiB.
    auto connection = database_.connection();
    // Asks for batches of 5,000 entries, more than the packet limit admits in one.
    connection->set_bulk_execution(true, 5000);
    test_support::connect_under_packet_limit(*connection, 65536);
    // Connected once, in that session: a scope would connect anew.
    const CleanupResult result = library_cleaner::clean_orphaned_entries(*connection, backups());
    // The 5,000 added entries plus the fixture's three.
    EXPECT_EQ(result.deleted, 5003);
    // Bulk execution is still on after the cleanup.
    EXPECT_TRUE(connection->bulk_execution());
    connection->close();
    // With every added row gone, library_3 matches the fixture minus row 7.
    EXPECT_EQ(database_.dump(), expected_dump("DELETE FROM library_1 WHERE id IN (2, 4);"
                                              "DELETE FROM library_3 WHERE id = 7;"));
}

TEST_F(MySQLCleanupTest, IdsAtTheLimitsTravelExactlyInEitherTransport) {
    // Thirty-digit ids; the table name carries the library id.
    const Integer library_id("123456789012345678901234567890");
    const Integer row_id("987654321098765432109876543210");
    const Integer negative_row_id("-99999999999999999999999999999");
    const std::string missing_track = "18446744073709551615";
    const std::string present_track = "18446744073709551614";
    const std::string table = "library_" + library_id.str();
    for (const Transport& transport : {kTransports.front(), kTransports.back()}) {
        SCOPED_TRACE(transport.name);
        test_support::MySQLTestDatabase database;
        // tracks2 holds only 18446744073709551614, so rows row_id and row_id + 1 (the missing
        // 18446744073709551615), the negative id and 8 (track 5) are orphaned, four in all, while
        // 7 and row_id - 1 are kept.
        database.run({"CREATE TABLE tracks2 (track_id BIGINT UNSIGNED PRIMARY KEY)",
                      "CREATE TABLE libraries (id DECIMAL(30,0) PRIMARY KEY, name TEXT)",
                      "CREATE TABLE " + table +
                          " (id DECIMAL(30,0) PRIMARY KEY, track_id BIGINT UNSIGNED, fn TEXT)",
                      "INSERT INTO tracks2 VALUES (" + present_track + ")",
                      "INSERT INTO libraries VALUES (" + library_id.str() + ", 'Limits')",
                      // Neighbours that a real number cannot tell apart, small and negative ids
                      // beside ones beyond 64 bits.
                      "INSERT INTO " + table + " VALUES (" + row_id.str() + ", " + missing_track +
                          ", 'max.mp3'), (" + Integer(row_id + 1).str() + ", " + missing_track +
                          ", 'next.mp3'), (" + Integer(row_id - 1).str() + ", " + present_track +
                          ", 'kept.mp3'), (" + negative_row_id.str() +
                          ", 5, 'negative.mp3'), (7, " + present_track +
                          ", 'small.mp3'), (8, 5, 'small-gone.mp3')"});
        auto connection = database.connection();
        connection->set_bulk_execution(transport.bulk, transport.batch_rows);
        CleanupResult result;
        {
            DatabaseScope scope(*connection);
            result = library_cleaner::clean_orphaned_entries(*connection, backups());
            // The cleanup leaves the transport setting as it found it.
            EXPECT_EQ(connection->bulk_execution(), transport.bulk);
        }
        EXPECT_EQ(result.scan.orphan_count(), 4u);
        EXPECT_EQ(result.deleted, 4);
        auto reader = database.connection();
        DatabaseScope scope(*reader);
        // Ordered by id, 7 comes before row_id - 1; the negative id, the smallest of all, is gone.
        EXPECT_EQ(reader->fetchall("SELECT id, track_id FROM " + table + " ORDER BY id"),
                  (std::vector<Row>{{Integer(7), Integer(present_track)},
                                    {Integer(row_id - 1), Integer(present_track)}}));
    }
}

}  // namespace
