/*
 * Checks the table-name check, an error that carries its cause, and the scope that opens and
 * closes a connection around a block. A refused name must throw DatabaseError whose message is a
 * fixed prefix followed by the name exactly as given. DatabaseScopeTest builds a fresh library
 * database in a temporary folder for each test. Its tests work through DatabaseScope on a
 * SQLiteDatabase and then read the file back with dump_tables, so they see only what reached the
 * file.
 */
#include "library_cleaner/database.h"

#include <gtest/gtest.h>

#include "library_cleaner/sqlite_database.h"
#include "support/failure_message.h"
#include "support/sqlite_fixture.h"

namespace {

using namespace library_cleaner;

TEST(ValidateTableName, AcceptsOnlyTheSonaveltTables) {
    // Accepted are the two fixed table names and library_ followed by ASCII digits only, leading
    // zeros included; the last number is 2^64−1, so a full 64-bit unsigned id passes.
    for (const char* name : {"libraries", "tracks2", "library_0", "library_1", "library_0042",
                             "library_18446744073709551615"}) {
        EXPECT_EQ(validate_table_name(name), name);
    }
}

TEST(ValidateTableName, RefusesEverythingElseWithTheName) {
    // Each refused name is one step away from an accepted one: other case, no digits, a sign,
    // whitespace before or after, a quote or semicolon, a trailing letter or newline, non-ASCII
    // characters after the prefix, a suffix on a fixed name, or nothing at all.
    const std::string refused[] = {
        "library_",    "library_-1", "Library_1",      "LIBRARIES",      "Tracks2",
        "library_1 ",  " library_1", "library_1;",     "library_1\"",    "library_1`",
        "tracks",      "library_1a", "library_\u0661", "library_\uff11", "",
        "library_1\n", "libraries2",
    };
    for (const std::string& name : refused) {
        try {
            validate_table_name(name);
            ADD_FAILURE() << "accepted " << name;
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.what(), "Unsafe or unexpected table name: " + name);
        }
    }
}

TEST(ValidateTableName, ChecksVeryLongNamesWithoutRunningOutOfStack) {
    // With 200000 digits, a check whose depth grew with the name's length would run out of stack;
    // the same name must still fail with one character appended.
    const std::string digits(200000, '7');
    EXPECT_EQ(validate_table_name("library_" + digits), "library_" + digits);
    for (const std::string& name : {"library_" + digits + "x", "library_" + digits + " "}) {
        try {
            validate_table_name(name);
            ADD_FAILURE() << "accepted a long name with a trailing character";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.what(), "Unsafe or unexpected table name: " + name);
        }
    }
}

TEST(DatabaseError, KeepsItsCause) {
    // The cause is kept as an exception_ptr; rethrowing it must give back the original EngineError
    // with its code and text.
    DatabaseError error("outer", std::make_exception_ptr(EngineError(5, "inner")));
    try {
        std::rethrow_exception(error.cause());
    } catch (const EngineError& cause) {
        EXPECT_EQ(cause.code(), 5);
        EXPECT_STREQ(cause.what(), "inner");
    }
    EXPECT_EQ(DatabaseError("plain").cause(), nullptr);
}

class DatabaseScopeTest : public ::testing::Test {
  protected:
    void SetUp() override { test_support::make_library_database(file_); }

    test_support::TempDir dir_;
    std::filesystem::path file_ = dir_ / "tracks.db";
};

TEST_F(DatabaseScopeTest, ClosesBeforeAnErrorLeavesAndPassesItOnUnchanged) {
    SQLiteDatabase database(file_, false);
    struct Marker {};
    // Marker unwinds through the scope, whose destructor must close the connection, and leaves the
    // block as itself rather than wrapped in DatabaseError.
    EXPECT_THROW(
        {
            DatabaseScope scope(database);
            scope->execute("DELETE FROM library_1");
            throw Marker{};
        },
        Marker);
    EXPECT_THROW(database.fetchall("SELECT 1"), DatabaseError);
    EXPECT_NE(test_support::dump_tables(file_).find("gone.mp3"), std::string::npos);
}

TEST_F(DatabaseScopeTest, NeverCommits) {
    const std::string before = test_support::dump_tables(file_);
    SQLiteDatabase database(file_, false);
    {
        DatabaseScope scope(database);
        // execute returns the number of rows it changed, and library_1 in the fixture holds four;
        // the unchanged dump below shows none of it was kept.
        EXPECT_EQ(scope->execute("DELETE FROM library_1"), 4);
    }
    EXPECT_EQ(test_support::dump_tables(file_), before);
}

TEST_F(DatabaseScopeTest, AFailedConnectLeavesNothingToClose) {
    const std::filesystem::path missing = dir_ / "missing.db";
    SQLiteDatabase database(missing, false);
    EXPECT_EQ(test_support::failure_message([&] { DatabaseScope scope(database); }),
              "SQLite database not found: " + test_support::utf8(missing));
    // No file made in its place, and no connection left open to it.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(test_support::failure_message([&] { database.fetchall("SELECT 1"); }),
              "Database is not connected");
}

}  // namespace
