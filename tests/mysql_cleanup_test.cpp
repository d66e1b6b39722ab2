#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "library_cleaner/cleaner.h"
#include "library_cleaner/database.h"
#include "library_cleaner/mysql_database.h"
#include "library_cleaner/scanner.h"
#include "support/failure_message.h"
#include "support/forwarding_database.h"
#include "support/mysql_fixture.h"
#include "support/sqlite_fixture.h"

namespace {

namespace fs = std::filesystem;
using library_cleaner::CleanupResult;
using library_cleaner::Database;
using library_cleaner::DatabaseError;
using library_cleaner::DatabaseScope;
using library_cleaner::Integer;
using library_cleaner::Params;

// Lets a test act from outside right before each deletion of the cleanup.
class InterceptedDatabase : public test_support::ForwardingDatabase {
  public:
    InterceptedDatabase(Database& inner, std::function<void(int)> before_execute)
        : ForwardingDatabase(inner), before_execute_(std::move(before_execute)) {}

    Integer execute(std::string_view sql, const Params& params) override {
        before_execute_(++executions_);
        return inner_.execute(sql, params);
    }

  private:
    std::function<void(int)> before_execute_;
    int executions_ = 0;
};

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

class MySQLCleanupTest : public ::testing::Test {
  protected:
    // The SQLite fixture on the server: orphaned are library_1 rows 2 and 4, library_3 row 7.
    void SetUp() override {
        test_support::make_library_database(temp_ / "library.db");
        database_.load_sqlite(temp_ / "library.db");
    }

    // The dump of the fixture after `script` ran on it, loaded the same way.
    std::string expected_dump(const std::string& script) {
        const fs::path file = temp_ / "expected.db";
        test_support::make_library_database(file);
        test_support::run_sql(file, script);
        test_support::MySQLTestDatabase expected;
        expected.load_sqlite(file);
        return expected.dump();
    }

    fs::path backups() const { return temp_ / "backups"; }

    test_support::TempDir temp_;
    test_support::MySQLTestDatabase database_;
};

TEST(MySQLDecimalIds, WholeNumbersInColumnsWithAScaleAreFoundAndDeletedExactly) {
    test_support::TempDir temp;
    test_support::MySQLTestDatabase database;
    const std::string wide = "10000000000000000000000001";
    const std::string table = "library_" + wide;
    const char* ids = " (id DECIMAL(30,2) PRIMARY KEY, track_id DECIMAL(30,2), fn TEXT)";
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
        result = library_cleaner::clean_orphaned_entries(*connection, temp / "backups");
    }
    ASSERT_EQ(result.scan.library_count(), 2u);
    EXPECT_EQ(result.scan.libraries[1].table_name, table);
    EXPECT_EQ(result.scan.libraries[1].total_entries, 1);
    const auto& orphaned = result.scan.libraries[0].orphaned;
    ASSERT_EQ(orphaned.size(), 2u);
    EXPECT_EQ(orphaned[0].row_id, Integer("9007199254740993"));
    EXPECT_EQ(orphaned[0].track_id, Integer("18446744073709551617"));
    EXPECT_EQ(orphaned[1].row_id, Integer("18446744073709551617"));
    EXPECT_EQ(orphaned[1].track_id, Integer("9007199254740993"));
    EXPECT_EQ(result.deleted, 2);

    DatabaseScope scope(*connection);
    EXPECT_EQ(connection->fetchall("SELECT id, track_id FROM library_1"),
              (std::vector<library_cleaner::Row>{
                  {Integer("9007199254740992"), Integer("9007199254740992")}}));
}

TEST(MySQLDecimalIds, AFractionStopsTheScanEvenWhereARealWouldRoundItAway) {
    const struct {
        std::string track_id, message;
    } cases[] = {
        {"3.50", "Track id in library_1 is not a whole number: 3.5"},
        {"10000000000000000000000001.50",
         "Track id in library_1 is not a whole number: '10000000000000000000000001.50'"},
    };
    for (const auto& c : cases) {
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
    database_.run({"INSERT INTO tracks2 (track_id) VALUES (10), (11), (12)"});
    const std::string before = database_.dump();
    auto connection = database_.connection();
    DatabaseScope scope(*connection);

    CleanupResult result = library_cleaner::clean_orphaned_entries(*connection, backups());
    EXPECT_EQ(result.scan, library_cleaner::scan_libraries(*connection));
    EXPECT_EQ(result.scan.library_count(), 3u);
    EXPECT_EQ(result.deleted, 0);
    EXPECT_TRUE(result.backup_files.empty());
    EXPECT_FALSE(fs::exists(backups()));
    EXPECT_EQ(database_.dump(), before);
}

TEST_F(MySQLCleanupTest, RemovesExactlyTheOrphanedRowsAndWritesOnlyTheReport) {
    auto connection = database_.connection();
    CleanupResult result;
    {
        DatabaseScope scope(*connection);
        result = library_cleaner::clean_orphaned_entries(*connection, backups());
    }
    EXPECT_EQ(result.scan.orphan_count(), 3u);
    EXPECT_EQ(result.deleted, 3);
    ASSERT_EQ(result.backup_files.size(), 1u);
    EXPECT_EQ(files_in(backups()), result.backup_files);
    const std::string report_name = result.backup_files[0].filename().string();
    EXPECT_TRUE(report_name.starts_with("orphaned-entries-") && report_name.ends_with(".json"))
        << report_name;
    EXPECT_NE(test_support::read_file(result.backup_files[0]).find("\"Лебедь.flac\""),
              std::string::npos);

    EXPECT_EQ(database_.dump(), expected_dump("DELETE FROM library_1 WHERE id IN (2, 4);"
                                              "DELETE FROM library_3 WHERE id = 7;"));
}

TEST_F(MySQLCleanupTest, AnEntryWhoseTrackCameBackStaysAndIsNotCounted) {
    auto helper = database_.connection();
    DatabaseScope helper_scope(*helper);
    auto connection = database_.connection();
    InterceptedDatabase intercepted(*connection, [&](int execution) {
        if (execution == 1) {
            helper->execute("INSERT INTO tracks2 (track_id, title) VALUES (10, 'back')");
            helper->commit();
        }
    });
    CleanupResult result;
    {
        DatabaseScope scope(intercepted);
        result = library_cleaner::clean_orphaned_entries(intercepted, backups());
    }
    EXPECT_EQ(result.scan.orphan_count(), 3u);
    EXPECT_EQ(result.deleted, 2);
    EXPECT_EQ(database_.dump(), expected_dump("INSERT INTO tracks2 VALUES (10, 'back');"
                                              "DELETE FROM library_1 WHERE id = 4;"
                                              "DELETE FROM library_3 WHERE id = 7;"));
}

TEST_F(MySQLCleanupTest, AFailedSecondDeletionUndoesTheFirst) {
    database_.run(
        {"CREATE TRIGGER refuse_row_4 BEFORE DELETE ON library_1 FOR EACH ROW "
         "IF OLD.id = 4 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
         "'Deletion refused by the test'; END IF"});
    const std::string before = database_.dump();
    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    try {
        library_cleaner::clean_orphaned_entries(*connection, backups());
        ADD_FAILURE() << "the cleanup did not fail";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cleanup was rolled back: Deletion refused by the test");
    }
    EXPECT_EQ(database_.dump(), before);
    // The rollback ended the transaction: the connection is clean and sees the rows too.
    EXPECT_EQ(connection->fetchall("SELECT COUNT(*) FROM library_1").at(0).at(0),
              library_cleaner::Value(Integer(4)));
    EXPECT_EQ(files_in(backups()).size(), 1u);
}

TEST_F(MySQLCleanupTest, AConnectionLostDuringTheDeletionsLeavesEveryRow) {
    const std::string before = database_.dump();
    // Before the first deletion its statement is not prepared yet; before the second one the
    // first deletion is done but not committed.
    for (int killed_before : {1, 2}) {
        SCOPED_TRACE("connection killed before deletion " + std::to_string(killed_before));
        auto helper = database_.connection();
        DatabaseScope helper_scope(*helper);
        auto connection = database_.connection();
        DatabaseScope scope(*connection);
        const Integer session = library_cleaner::to_integer(
            connection->fetchall("SELECT CONNECTION_ID()").at(0).at(0), "Connection id");
        InterceptedDatabase intercepted(*connection, [&](int execution) {
            if (execution == killed_before) helper->execute("KILL CONNECTION " + session.str());
        });
        // The deletion fails, then so does the rollback, whose own error reaches the caller.
        EXPECT_THROW(library_cleaner::clean_orphaned_entries(intercepted, backups()),
                     library_cleaner::EngineError);
        EXPECT_EQ(database_.dump(), before);
    }
}

}  // namespace
