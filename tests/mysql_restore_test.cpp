/*
 * Tests, against a live MySQL or MariaDB server, that cleaning orphaned library entries writes
 * backup sets that bring every deleted row back exactly. Rows come back both when the server's own
 * client replays the written SQL script and when restore_backup_set reads the set's record. Each
 * test copies the SQLite fixture into a fresh server database. clean() and restore() each open
 * their own connection under a DatabaseScope and share one backups folder, and dump() snapshots
 * the server so states can be compared as strings. Wrappers built on ForwardingDatabase inject a
 * concurrent edit or rewrite decimal values, and a two-thread case checks that simultaneous
 * restores of one set insert each row once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>

#include "library_cleaner/backup_record.h"
#include "library_cleaner/backup_set.h"
#include "library_cleaner/backup_sets.h"
#include "library_cleaner/cleaner.h"
#include "library_cleaner/mysql_database.h"
#include "library_cleaner/restore.h"
#include "library_cleaner/scanner.h"
#include "support/arriving_database.h"
#include "support/failure_message.h"
#include "support/forwarding_database.h"
#include "support/mysql_fixture.h"
#include "support/sqlite_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace library_cleaner;
using test_support::run_client;
using test_support::server_dump;

// Takes the set's stamp from the first backup file's name: it skips the "orphaned-entries-" prefix
// and keeps the next 22 characters. at(0) throws std::out_of_range if the cleanup wrote no files.
std::string stamp_of(const CleanupResult& result) {
    const std::string name = result.backup_files.at(0).filename().string();
    return name.substr(std::strlen("orphaned-entries-"), 22);
}

// Gives each test a temporary folder and a server database loaded from the SQLite fixture. Every
// set goes to the same backups() folder, so stamps read from one cleanup can be restored later in
// the test.
class MySQLRestoreTest : public ::testing::Test {
  protected:
    // The SQLite fixture on the server: orphaned are library_1 rows 2 and 4, library_3 row 7.
    void SetUp() override {
        // The SQLite file is built first and then copied into the server, so every test starts
        // from the same three orphaned rows.
        test_support::make_library_database(temp_ / "library.db");
        database_.load_sqlite(temp_ / "library.db");
    }

    // Each call opens a fresh connection whose scope ends on return, so the cleanup has finished
    // before the test inspects the server.
    CleanupResult clean() {
        auto connection = database_.connection();
        DatabaseScope scope(*connection);
        return clean_orphaned_entries(*connection, backups());
    }
    // Like clean(), this runs on its own connection, so repeated calls in one test are independent
    // sessions.
    RestoreResult restore(const std::string& stamp) {
        auto connection = database_.connection();
        DatabaseScope scope(*connection);
        return restore_backup_set(*connection, backups(), stamp);
    }
    // Each snapshot is written through a file named after `name` in the temp folder. Tests compare
    // the returned text for equality with earlier snapshots.
    std::string dump(const std::string& name) {
        return server_dump(database_.name(), temp_ / (name + ".sql"));
    }
    fs::path backups() const { return temp_ / "backups"; }

    // Members are destroyed in reverse order, so database_ is torn down before temp_.
    test_support::TempDir temp_;
    test_support::MySQLTestDatabase database_;
};

TEST_F(MySQLRestoreTest, EveryColumnOfEveryDeletedRowComesBackFromTheFileAndFromTheProgram) {
    // Adds three libraries whose tables cover the column types the backup must round-trip:
    // unsigned extremes, exact decimals, binary data, fractional times, BIT, ENUM, SET, an
    // invisible column, a column whose name holds a line break, and a generated column. Only rows
    // whose track_id is 1, or whose fn is 'kept', stay.
    database_.run({
        "INSERT INTO libraries (id, name) VALUES (4, 'Mixed'), (5, 'Keyless'), (6, 'Large')",
        "CREATE TABLE library_4 (id BIGINT UNSIGNED PRIMARY KEY, track_id BIGINT, "
        "fn VARCHAR(200) CHARACTER SET utf8mb4, d DECIMAL(30,10), r DOUBLE, f FLOAT, "
        "b VARBINARY(20), day DATE, moment DATETIME(6), stamp TIMESTAMP(6) NULL DEFAULT NULL, "
        "span TIME(3), y YEAR, bits BIT(10), e ENUM('a','b'), s SET('x','y','z'), "
        "hidden INT INVISIBLE DEFAULT 7, `odd\r\nname` TEXT, "
        "twice DECIMAL(30,0) AS (id * 2) VIRTUAL) ENGINE=InnoDB",
        "INSERT INTO library_4 (id, track_id, fn, d, r, f, b, day, moment, stamp, span, y, bits, "
        "e, s, hidden, `odd\r\nname`) VALUES (18446744073709551615, 20, "
        "'it''s \\\\ \"q\"\r\n Лебедь 🎵', 12345678901234567890.0123456789, 0.1, 0.1, x'00ff27', "
        "'2024-02-29', '2024-03-31 02:30:00.123456', '2024-03-31 01:30:00.654321', "
        "'-838:59:58.999', 2155, b'1010101010', 'b', 'x,z', 1, 'a\r\nb'), "
        "(2, 21, NULL, -0.0000000001, -1.7976931348623157e308, 3.4e38, x'', '1000-01-01', "
        "'9999-12-31 23:59:59.999999', '1970-01-01 00:00:01', '00:00:00', 1901, b'0', 'a', '', "
        "NULL, NULL), (3, 1, 'kept', 1, 1, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL, 2, NULL)",
        // Values that only a lenient sql_mode takes: an ENUM's error value, an invalid date.
        "SET SESSION sql_mode = 'ALLOW_INVALID_DATES'",
        "INSERT INTO library_4 (id, track_id, e, day) VALUES (5, 22, 'wrong', '2023-02-31'), "
        "(6, 23, 'a', '0000-00-00')",
        "SET SESSION sql_mode = DEFAULT",
        // Deleted rows that share an id with each other and with a kept row.
        "CREATE TABLE library_5 (id INT, track_id INT, fn TEXT) ENGINE=InnoDB",
        "INSERT INTO library_5 VALUES (3, 2, 'kept'), (1, 24, 'one'), (1, 26, 'twin'), "
        "(3, 27, 'beside a kept row'), (2, 25, 'a'), (2, 25, 'same key')",
        // A value whose hexadecimal form alone passes the server's 16 MiB packet limit.
        "CREATE TABLE library_6 (id INT PRIMARY KEY, track_id INT, fn TEXT, data LONGBLOB) "
        "ENGINE=InnoDB",
        "INSERT INTO library_6 VALUES (1, 28, 'large', REPEAT(x'00ff', 9 * 512 * 1024)), "
        "(2, 29, 'small', 'x')",
    });
    // Taken before any cleanup; every later restore must reproduce this text exactly.
    const std::string before = dump("before");

    // The restore file, replayed by the server's own client.
    const CleanupResult first = clean();
    // 14 = 3 fixture rows + 4 in library_4 (track ids 20 to 23) + 5 in library_5 (every row but
    // 'kept') + 2 in library_6.
    ASSERT_EQ(first.deleted, 14);
    ASSERT_NE(dump("cleaned"), before);
    // Index 0 gives the stamp and index 1 is the SQL script that the client can replay.
    ASSERT_EQ(first.backup_files.at(1).extension(), ".sql");
    // The script is fed to the mariadb client on standard input; exit status 0 means every
    // statement succeeded.
    ASSERT_EQ(run_client("mariadb", "", database_.name(), "<", first.backup_files.at(1)), 0);
    EXPECT_EQ(dump("replayed"), before);

    // The program's own restore, from the set's record.
    const CleanupResult second = clean();
    ASSERT_EQ(second.deleted, 14);
    const RestoreResult restored = restore(stamp_of(second));
    EXPECT_EQ(restored.restored, 14);
    EXPECT_EQ(restored.kept, 0);
    EXPECT_EQ(dump("restored"), before);
    // Restoring the same set again finds all 14 rows already present and counts them as kept. This
    // holds even for library_5, which has no key and holds duplicate ids, and the dump stays
    // unchanged.
    const RestoreResult again = restore(stamp_of(second));
    EXPECT_EQ(again.restored, 0);
    EXPECT_EQ(again.kept, 14);
    EXPECT_EQ(dump("again"), before);
}

// Read a part of one, two or all entries at a time, the files are the same: rows that share an id
// or a key, exact decimals, an ENUM's error value, a library of many parts.
TEST_F(MySQLRestoreTest, TheFilesWrittenInPartsAreTheFilesOfOnePartPerLibrary) {
    // library_5 has no key and needs sql_mode '' to accept the ENUM value 'wrong'. library_6 has
    // seven rows, so a part size of 1 or 2 splits it into several parts.
    database_.run({
        "INSERT INTO libraries (id, name) VALUES (5, 'Keyless'), (6, 'Many')",
        "CREATE TABLE library_5 (id INT, track_id INT, fn TEXT, d DECIMAL(20,4), e ENUM('a','b'))"
        " ENGINE=InnoDB",
        "SET SESSION sql_mode = ''",
        "INSERT INTO library_5 VALUES (3, 2, 'kept', 1, 'a'), (1, 24, 'one', 1.5, 'wrong'),"
        " (1, 26, 'twin', -0.0001, 'b'), (3, 27, 'beside a kept row', NULL, NULL),"
        " (2, 25, 'a', 99999999999999.9999, 'a'), (2, 25, 'same key', 0, 'a'),"
        " (2, 25, 'third of the key', 0, NULL)",
        "SET SESSION sql_mode = DEFAULT",
        "CREATE TABLE library_6 (id BIGINT PRIMARY KEY, track_id BIGINT, fn TEXT) ENGINE=InnoDB",
        "INSERT INTO library_6 VALUES (1, 41, 'Лебедь'), (2, 42, 'b'), (3, 1, 'kept'),"
        " (4, 44, 'd'), (5, 45, 'e'), (6, 46, 'f'), (7, 47, 'g')",
    });
    std::string expected_script;
    std::string expected_record;
    // The first pass, with one part per library, sets the reference output; parts of 2 and then 1
    // must produce byte-identical files. SCOPED_TRACE tags any failure with the part size.
    for (const std::size_t part : {kBackupPartEntries, std::size_t{2}, std::size_t{1}}) {
        SCOPED_TRACE(part);
        auto connection = database_.connection();
        DatabaseScope scope(*connection);
        // The write transaction is rolled back after the files are written, so each pass scans the
        // same rows.
        connection->begin_write_transaction();
        const ScanResult scan = scan_libraries(*connection);
        const fs::path folder = temp_ / ("part-" + std::to_string(part));
        fs::create_directories(folder);
        const BackupFiles files{folder / "report.json", folder / "restore.sql",
                                folder / "record.rows"};
        // The last argument is the part size under test.
        write_backup_files(*connection, scan, {"mysql", "x", "x"}, "t", files, part);
        connection->rollback();
        const std::string script = test_support::read_file(files.restore);
        const std::string record = test_support::read_file(files.record);
        // Besides storing the reference, this confirms that the third row sharing id 2 and track
        // 25 is in the script and not merged with its twins.
        if (part == kBackupPartEntries) {
            expected_script = script;
            expected_record = record;
            EXPECT_NE(script.find("third of the key"), std::string::npos);
            continue;
        }
        EXPECT_EQ(script, expected_script);
        EXPECT_EQ(record, expected_record);
    }
}

TEST_F(MySQLRestoreTest, ARowWhoseIdCameBackIsKeptAndTheSessionIsPutBack) {
    const CleanupResult cleaned = clean();
    // Puts a new row with id 4 back into library_1 after the cleanup deleted row 4 there.
    database_.run({"INSERT INTO library_1 (id, track_id, fn) VALUES (4, 1, 'came back')"});
    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    // Non-default time zone and sql_mode; the restore must hand the session back with both
    // unchanged.
    connection->execute("SET time_zone = '+05:30'");
    connection->execute("SET SESSION sql_mode = 'ANSI_QUOTES'");
    const RestoreResult result = restore_backup_set(*connection, backups(), stamp_of(cleaned));
    // Of the 3 deleted rows, id 4 now exists again and is kept, so only 2 are put back.
    EXPECT_EQ(result.restored, 2);
    EXPECT_EQ(result.kept, 1);
    EXPECT_EQ(connection->fetchall("SELECT @@session.time_zone, @@session.sql_mode").at(0),
              (Row{std::string("+05:30"), std::string("ANSI_QUOTES")}));
    const std::string dumped = database_.dump();
    // The newer 'came back' row survives, and 'gone.mp3' shows a deleted row was restored beside
    // it.
    EXPECT_NE(dumped.find("text:'came back'"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("text:'gone.mp3'"), std::string::npos) << dumped;
}

TEST_F(MySQLRestoreTest, AMissingLibraryTableOrACutSetChangesNothing) {
    const CleanupResult cleaned = clean();
    const std::string stamp = stamp_of(cleaned);
    // The set holds library_3's row, so the restore fails on it. Library_1's restored rows must be
    // rolled back too, which the unchanged dump confirms.
    database_.run({"DROP TABLE library_3"});
    const std::string after = database_.dump();
    EXPECT_EQ(test_support::failure_message([&] { restore(stamp); }),
              "Restore was rolled back: The library table library_3 does not exist");
    EXPECT_EQ(database_.dump(), after);

    const fs::path record = backup_record_path(backups(), stamp);
    const std::string written = test_support::read_file(record);
    // Dropping the last three bytes makes the record incomplete. The restore must refuse before
    // writing anything.
    test_support::write_file(record, written.substr(0, written.size() - 3));
    EXPECT_EQ(test_support::failure_message([&] { restore(stamp); }),
              "The backup set " + stamp + " cannot be put back: it is cut short");
    EXPECT_EQ(database_.dump(), after);
}

TEST_F(MySQLRestoreTest, AFailureSaysTrulyWhatATableThatCannotRollBackKeeps) {
    const CleanupResult cleaned = clean();
    // The set holds library_3 ("Ärger") before library_1 ("Rock"), in the scan's order.
    database_.run({"ALTER TABLE library_3 ENGINE=MyISAM", "ALTER TABLE library_1 DROP COLUMN fn",
                   "ALTER TABLE library_1 ADD COLUMN filename TEXT"});
    // library_3 is now MyISAM, which has no transactions, and library_1 lacks the fn column the
    // set needs. library_3 comes first in the set, so its row is already inserted when library_1
    // fails, and the message must say so.
    EXPECT_EQ(test_support::failure_message([&] { restore(stamp_of(cleaned)); }),
              "Restore failed: The library table library_1 has no column fn to put back. It was "
              "rolled back except in library_3 (MyISAM), whose storage engine cannot undo "
              "changes: the entries put back there before the failure stay.");
    const std::string dumped = database_.dump();
    // The entry put into library_3 before the failure is still there.
    EXPECT_NE(dumped.find("Лебедь.flac"), std::string::npos) << dumped;
}

TEST_F(MySQLRestoreTest, TheSetRecordsTheServerWhateverNameReachedIt) {
    const test_support::MySQLServer& server = test_support::mysql_server();
    // Connects by host name; the set's shown origin must keep "localhost" as given.
    MySQLDatabase by_name("localhost", server.port, database_.name(), server.user, server.password);
    {
        DatabaseScope scope(by_name);
        clean_orphaned_entries(by_name, backups());
    }
    const std::vector<BackupSetSummary> sets = list_backup_sets(backups());
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_TRUE(sets[0].origin.has_value());
    EXPECT_EQ(sets[0].origin->engine, "mysql");
    EXPECT_EQ(sets[0].origin->shown, "localhost:" + server.port.str() + "/" + database_.name());
    MySQLDatabase by_address("127.0.0.1", server.port, database_.name(), server.user,
                             server.password);
    DatabaseScope scope(by_address);
    EXPECT_TRUE(by_address.origin().same_database(*sets[0].origin));
    // A different database on the same server must not match.
    test_support::MySQLTestDatabase other;
    auto elsewhere = other.connection();
    DatabaseScope other_scope(*elsewhere);
    EXPECT_FALSE(elsewhere->origin().same_database(*sets[0].origin));
}

// A second server on the same port and with the same host name, at another address of the
// same machine, holds another database of the same name: its sets are not this one's.
TEST_F(MySQLRestoreTest, ASetOfATwinServerIsAnotherDatabases) {
    // Only the three fixture rows are orphaned here.
    ASSERT_EQ(clean().deleted, 3);
    const std::vector<BackupSetSummary> sets = list_backup_sets(backups());
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_TRUE(sets[0].origin.has_value());
    const test_support::MySQLServer twin = test_support::twin_mysql_server();
    // An empty database name connects without selecting one, so the test can create the database
    // on the twin.
    MySQLDatabase twin_server(twin.host, twin.port, "", twin.user, twin.password);
    {
        DatabaseScope scope(twin_server);
        twin_server.execute("CREATE DATABASE `" + database_.name() + "`");
    }
    MySQLDatabase on_twin(twin.host, twin.port, database_.name(), twin.user, twin.password);
    {
        DatabaseScope scope(on_twin);
        auto connection = database_.connection();
        DatabaseScope own_scope(*connection);
        // The twin names itself as the first server does.
        EXPECT_EQ(on_twin.fetchall("SELECT @@hostname, @@port"),
                  connection->fetchall("SELECT @@hostname, @@port"));
        EXPECT_FALSE(on_twin.origin().same_database(*sets[0].origin));
        EXPECT_TRUE(connection->origin().same_database(*sets[0].origin));
        // A set recorded with the server's name and port alone is asked about everywhere.
        const Row named = connection->fetchall("SELECT @@hostname, @@port, DATABASE()").at(0);
        // Builds an origin identified only by host name, port and database. same_database rejects
        // it even on the first server.
        const DatabaseOrigin earlier{
            "mysql",
            value_text(named.at(0)) + ":" + value_text(named.at(1)) + "/" + value_text(named.at(2)),
            sets[0].origin->shown};
        EXPECT_FALSE(connection->origin().same_database(earlier));
    }
    // Drops the database created on the twin at the end of the test.
    DatabaseScope scope(twin_server);
    twin_server.execute("DROP DATABASE `" + database_.name() + "`");
}

// Edits an orphaned row from another connection once the backup set is written.
class EditAfterBackup : public test_support::ForwardingDatabase {
  public:
    EditAfterBackup(Database& inner, Database& other) : ForwardingDatabase(inner), other_(other) {}
    // On its first call only, this tries to update orphaned row 2 of library_1 from the other
    // connection and commit, then forwards the batch.
    Integer execute_many(std::string_view sql, const std::vector<Params>& rows) override {
        if (!tried_) {
            tried_ = true;
            try {
                other_.execute("UPDATE library_1 SET fn = 'edited' WHERE id = 2");
                other_.commit();
                edited = true;
            } catch (const std::exception&) {
                other_.rollback();
            }
        }
        return ForwardingDatabase::execute_many(sql, rows);
    }
    bool edited = false;

  private:
    Database& other_;
    // Makes sure the edit is tried once, however many times execute_many is called.
    bool tried_ = false;
};

// Whatever the library table's storage engine, with row locks or without: the edit of an
// orphaned row waits for the cleanup (here: gives up at once) and the set holds the row as it was
// deleted.
TEST_F(MySQLRestoreTest, TheSetHoldsTheRowsAsTheyWereDeleted) {
    // InnoDB locks rows while MyISAM and Aria lock whole tables; the backup must match the
    // deletion under each engine.
    for (const char* engine : {"InnoDB", "MyISAM", "Aria"}) {
        SCOPED_TRACE(engine);
        // Each engine gets a fresh database, so earlier cleanups do not carry over.
        test_support::MySQLTestDatabase database;
        test_support::make_library_database(temp_ / "case.db");
        database.load_sqlite(temp_ / "case.db");
        fs::remove(temp_ / "case.db");
        database.run({std::string("ALTER TABLE library_1 ENGINE=") + engine});
        auto other = database.connection();
        DatabaseScope other_scope(*other);
        // These are the shortest waits the two settings allow, so a blocked edit fails quickly
        // instead of stalling the cleanup.
        other->execute("SET SESSION innodb_lock_wait_timeout = 1");
        other->execute("SET SESSION lock_wait_timeout = 0");
        auto connection = database.connection();
        const fs::path folder = temp_ / ("backups-" + std::string(engine));
        CleanupResult result;
        bool edited = false;
        {
            DatabaseScope scope(*connection);
            EditAfterBackup disturbed(*connection, *other);
            result = clean_orphaned_entries(disturbed, folder);
            edited = disturbed.edited;
        }
        ASSERT_EQ(result.deleted, 3);
        // The edit must have been refused while the cleanup held its lock.
        EXPECT_FALSE(edited);
        // The lock ended with the cleanup.
        other->execute("UPDATE library_1 SET fn = 'after' WHERE id = 1");
        other->commit();
        ASSERT_EQ(run_client("mariadb", "", database.name(), "<", result.backup_files.at(1)), 0);
        // What comes back is what was deleted: the row as it was when the cleanup removed it.
        const Row row = other->fetchall("SELECT fn FROM library_1 WHERE id = 2").at(0);
        // Row 2 must read as it was when deleted, 'gone.mp3'. The ternary keeps the comparison
        // meaningful if the edit had happened.
        EXPECT_EQ(row.at(0), Value(std::string(edited ? "edited" : "gone.mp3")));
    }
}

// Two restores of one set started together: the second waits for the first and then finds
// every row there, so a table without a key holds each row once.
TEST(MySQLRestoreSideBySide, TwoRestoresOfOneSetPutEachRowBackOnce) {
    test_support::TempDir temp;
    test_support::MySQLTestDatabase database;
    // tracks2 holds only track 1, so library_1 rows 2, 3 and 3 (tracks 20 to 22) are orphaned. The
    // table has no key, so the two id-3 rows can only be told apart by their other columns.
    database.run({"CREATE TABLE tracks2 (track_id INT PRIMARY KEY)",
                  "CREATE TABLE libraries (id INT PRIMARY KEY, name TEXT)",
                  "INSERT INTO tracks2 VALUES (1)", "INSERT INTO libraries VALUES (1, 'Keyless')",
                  "CREATE TABLE library_1 (id INT, track_id INT, fn TEXT) ENGINE=InnoDB",
                  "INSERT INTO library_1 VALUES (1, 1, 'kept'), (2, 20, 'a'), (3, 21, 'b'), "
                  "(3, 22, 'c')"});
    const std::string rows = "SELECT id, track_id, fn FROM library_1 ORDER BY id, track_id";
    auto holder = database.connection();
    DatabaseScope holder_scope(*holder);
    const std::vector<Row> before = holder->fetchall(rows);
    // Ends the holder's read transaction, so its final read sees the restored rows.
    holder->commit();
    CleanupResult cleaned;
    {
        auto connection = database.connection();
        DatabaseScope scope(*connection);
        cleaned = clean_orphaned_entries(*connection, temp / "backups");
    }
    ASSERT_EQ(cleaned.deleted, 3);

    // Lets both restores read but not write, until both wait.
    holder->execute("LOCK TABLES library_1 READ");
    // Counted down by the two ArrivingDatabase wrappers. The main thread unlocks only after both
    // have counted down.
    std::latch arrived(2);
    struct Outcome {
        RestoreResult result;
        std::string error;
    };
    Outcome outcomes[2];
    std::vector<std::thread> restores;
    for (Outcome& outcome : outcomes) {
        // Each thread writes only to its own element of outcomes, which the loop reference
        // selects.
        restores.emplace_back([&] {
            try {
                auto connection = database.connection();
                DatabaseScope scope(*connection);
                test_support::ArrivingDatabase arriving(*connection, arrived);
                outcome.result = restore_backup_set(arriving, temp / "backups", stamp_of(cleaned));
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
        });
    }
    arrived.wait();
    holder->execute("UNLOCK TABLES");
    for (std::thread& restore : restores) restore.join();
    for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.error, "");
    // Together the two restores put back 3 rows and keep 3: one restores every row and the other
    // finds all of them present.
    EXPECT_EQ(outcomes[0].result.restored + outcomes[1].result.restored, 3);
    EXPECT_EQ(outcomes[0].result.kept + outcomes[1].result.kept, 3);
    // The final rows equal the starting rows, so the keyless table holds no duplicates.
    EXPECT_EQ(holder->fetchall(rows), before);
}

// Stands in for a server that sends a DECIMAL's text as it likes.
class HostileDecimals : public test_support::ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;
    // Wraps the real reader so that deleted rows pass through the rewrite below.
    std::unique_ptr<DeletedRowsReader> deleted_rows(const ScanResult& scan) override {
        return std::make_unique<Reader>(ForwardingDatabase::deleted_rows(scan));
    }

  private:
    class Reader : public DeletedRowsReader {
      public:
        explicit Reader(std::unique_ptr<DeletedRowsReader> inner) : inner_(std::move(inner)) {}
        DeletedTable table(const LibraryResult& library) override { return inner_->table(library); }
        std::vector<Row> rows(const DeletedTable& table,
                              std::span<const OrphanedTrack> entries) override {
            std::vector<Row> rows = inner_->rows(table, entries);
            // Every column flagged as decimal has its value in every row replaced with multi-line
            // text that is not a number.
            for (std::size_t i = 0; i < table.columns.size(); ++i) {
                if (!table.columns[i].decimal) continue;
                for (Row& row : rows) {
                    row.at(i) = std::string("0 FROM DUAL;\n\\! touch hostile\nSELECT 0");
                }
            }
            return rows;
        }
        void finish() override { inner_->finish(); }

      private:
        std::unique_ptr<DeletedRowsReader> inner_;
    };
};

TEST_F(MySQLRestoreTest, ADecimalThatIsNoNumberStopsTheCleanupBeforeAnyDeletion) {
    // Adds a DECIMAL column to library_1 so the reader has a value to rewrite.
    database_.run({"ALTER TABLE library_1 ADD COLUMN price DECIMAL(40,2) DEFAULT 1.5"});
    const std::string before = database_.dump();
    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    HostileDecimals hostile(*connection);
    // The cleanup must stop and name the column whose value was rejected.
    EXPECT_EQ(test_support::failure_message([&] { clean_orphaned_entries(hostile, backups()); }),
              "The server sent a DECIMAL value of price that is not a decimal number");
    // Nothing was deleted.
    EXPECT_EQ(database_.dump(), before);
    // Other files may remain in the folder, but no SQL script was written.
    for (const auto& entry : fs::directory_iterator(backups())) {
        EXPECT_NE(entry.path().extension(), ".sql");
    }
}

}  // namespace
