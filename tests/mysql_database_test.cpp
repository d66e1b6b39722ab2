/*
 * Tests MySQLDatabase against a live server, each test getting a fresh database from
 * test_support::MySQLTestDatabase and a temporary folder for SQLite files. The helpers above the
 * tests run an action and unwrap the DatabaseError it raises, down to the EngineError that carries
 * the server's code. Several tests read the server's per-session status counters through
 * session_counter_sum, taking a reading before and after a call, to prove what the call sent: no
 * writes during a scan, one prepare per statement, one command per batch. Calls that touch data
 * run inside a DatabaseScope on the connection. The missing-client test swaps the client library's
 * file names and resets them in a destructor so later tests load the real client.
 */
#include "library_cleaner/mysql_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "library_cleaner/database.h"
#include "library_cleaner/failure_message.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/mysql_client.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"
#include "support/loopback.h"
#include "support/mysql_fixture.h"
#include "support/sqlite_fixture.h"

namespace {

using library_cleaner::Bytes;
using library_cleaner::Database;
using library_cleaner::DatabaseError;
using library_cleaner::DatabaseScope;
using library_cleaner::EngineError;
using library_cleaner::Integer;
using library_cleaner::MySQLDatabase;
using library_cleaner::Params;
using library_cleaner::Row;
using library_cleaner::ScanResult;
using library_cleaner::Value;
using test_support::describe_value;
using test_support::session_counter_sum;

// The failure that `action` raises; fails the test when it raises none.
template <typename Error = DatabaseError>
Error failure_of(const std::function<void()>& action) {
    // Only an exception of type Error is caught and returned; any other type passes through to
    // gtest and fails the test as an unexpected exception.
    try {
        action();
    } catch (const Error& error) {
        return error;
    }
    // ADD_FAILURE does not stop the test, so an Error with an empty message is returned to let the
    // caller's checks go on running.
    ADD_FAILURE() << "no failure was raised";
    return Error("");
}

// Returns an empty string when the error has no cause; a cause that is not a std::exception is not
// caught here and escapes to the test.
std::string cause_message(const DatabaseError& error) {
    if (!error.cause()) return "";
    try {
        std::rethrow_exception(error.cause());
    } catch (const std::exception& cause) {
        return cause.what();
    }
}

// The returned pointer points into the exception object, which stays alive only while some
// exception_ptr refers to it; `holder` is that reference, so the caller must keep it in scope for
// as long as it uses the pointer.
const EngineError* engine_cause(const DatabaseError& error, std::exception_ptr& holder) {
    holder = error.cause();
    if (!holder) return nullptr;
    try {
        std::rethrow_exception(holder);
    } catch (const EngineError& cause) {
        return &cause;
    } catch (...) {
        // A cause of any type other than EngineError gives nullptr, which the tests treat as a
        // failed ASSERT.
        return nullptr;
    }
}

// Every kind of statement that changes data or schema, as the server counts them per session.
const std::vector<std::string> kWriteCounters = {
    "COM_INSERT",      "COM_INSERT_SELECT", "COM_UPDATE",       "COM_UPDATE_MULTI",
    "COM_DELETE",      "COM_DELETE_MULTI",  "COM_REPLACE",      "COM_REPLACE_SELECT",
    "COM_TRUNCATE",    "COM_LOAD",          "COM_CREATE_TABLE", "COM_DROP_TABLE",
    "COM_ALTER_TABLE", "HANDLER_DELETE",    "HANDLER_UPDATE",   "COM_CREATE_DB",
    "COM_DROP_DB",     "COM_CREATE_VIEW",   "COM_DROP_VIEW"};

// database_ is constructed before temp_ and destroyed after it, so each test gets a new database
// and folder and both are dropped when it ends.
class MySQLDatabaseTest : public ::testing::Test {
  protected:
    test_support::MySQLTestDatabase database_;
    test_support::TempDir temp_;
};

TEST_F(MySQLDatabaseTest, ScanOnlyReadsAndLeavesTheDataUnchanged) {
    test_support::make_library_database(temp_ / "library.db");
    database_.load_sqlite(temp_ / "library.db");
    const std::string before = database_.dump();

    auto connection = database_.connection();
    {
        DatabaseScope scope(*connection);
        // Both sums are read inside the same session as the scan, because the counters are per
        // session and another connection would not see the scan's commands.
        const Integer writes_before = session_counter_sum(*connection, kWriteCounters);
        const Integer executions_before = session_counter_sum(*connection, {"COM_STMT_EXECUTE"});
        ScanResult scan = library_cleaner::scan_libraries(*connection);
        EXPECT_EQ(scan.orphan_count(), 3u);
        // More than five executions shows the scan's statements went through the
        // prepared-statement path, the same path the write counters watched, so an unchanged write
        // sum is meaningful.
        EXPECT_GT(session_counter_sum(*connection, {"COM_STMT_EXECUTE"}), executions_before + 5);
        EXPECT_EQ(session_counter_sum(*connection, kWriteCounters), writes_before);

        // The counters do see a change sent the same way, even one that matches no row.
        connection->execute("DELETE FROM tracks2 WHERE track_id=%s", {Integer(-1)});
        EXPECT_GT(session_counter_sum(*connection, kWriteCounters), writes_before);
    }
    // The dump compares the whole database after the scope has ended, catching any change the
    // counters might not list.
    EXPECT_EQ(database_.dump(), before);
}

TEST_F(MySQLDatabaseTest, ScanGivesTheSameResultAsOverSqliteInTheServersNameOrder) {
    const auto file = temp_ / "library.db";
    test_support::make_library_database(file);
    database_.load_sqlite(file);

    library_cleaner::SQLiteDatabase sqlite(file);
    ScanResult expected;
    {
        DatabaseScope scope(sqlite);
        expected = library_cleaner::scan_libraries(sqlite);
    }
    // SQLite orders the names by their bytes, the server by utf8mb4_general_ci, where
    // "Ärger" sorts as "Arger": " Jazz ", "Ärger", "Rock".
    ASSERT_EQ(expected.libraries.size(), 3u);
    // In SQLite's byte order the list is " Jazz " (0x20), "Rock" (0x52), "Ärger" (0xC3...), so
    // "Ärger" is last.
    ASSERT_EQ(expected.libraries[2].library_name, "Ärger");
    // Rotating [begin+1, end) by one moves "Ärger" from index 2 to index 1: [" Jazz ", "Rock",
    // "Ärger"] becomes [" Jazz ", "Ärger", "Rock"], the server's order.
    std::rotate(expected.libraries.begin() + 1, expected.libraries.begin() + 2,
                expected.libraries.end());

    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    EXPECT_EQ(library_cleaner::scan_libraries(*connection), expected);
}

TEST_F(MySQLDatabaseTest, TableExistsSeesOnlyItsOwnDatabaseAndCountsViews) {
    // A second test database on the same server holds tables of the same names the scan looks for,
    // so a lookup that ignored the current database would find them.
    test_support::MySQLTestDatabase other;
    ASSERT_NE(other.name(), database_.name());
    other.run({"CREATE TABLE library_9 (id INT PRIMARY KEY, track_id INT, fn TEXT)",
               "CREATE TABLE libraries (id INT PRIMARY KEY, name TEXT)"});
    database_.run(
        {"CREATE TABLE tracks2 (track_id INT PRIMARY KEY)",
         "CREATE VIEW library_5 AS SELECT track_id AS id, track_id, '' AS fn FROM tracks2"});

    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    EXPECT_TRUE(connection->table_exists("tracks2"));
    EXPECT_TRUE(connection->table_exists("library_5"));
    EXPECT_FALSE(connection->table_exists("library_9"));
    EXPECT_FALSE(connection->table_exists("libraries"));
}

TEST_F(MySQLDatabaseTest, ClosingWithUncommittedDeletionsKeepsTheRows) {
    test_support::make_library_database(temp_ / "library.db");
    database_.load_sqlite(temp_ / "library.db");
    const std::string before = database_.dump();

    auto connection = database_.connection();
    {
        DatabaseScope scope(*connection);
        // The fixture's library_1 has four rows, three with a track_id; the delete removes those
        // three and leaves one inside the open transaction.
        EXPECT_EQ(connection->execute("DELETE FROM library_1 WHERE track_id IS NOT NULL"), 3);
        EXPECT_EQ(connection->fetchall("SELECT COUNT(*) FROM library_1").at(0).at(0),
                  Value(Integer(1)));
    }
    // The scope ended without commit, so the server rolled the delete back and the dump still
    // matches.
    EXPECT_EQ(database_.dump(), before);

    // And a later connection of the same object starts from the committed state too.
    DatabaseScope scope(*connection);
    EXPECT_EQ(connection->fetchall("SELECT COUNT(*) FROM library_1").at(0).at(0),
              Value(Integer(4)));
}

TEST_F(MySQLDatabaseTest, NamesOutsideTheBasicPlaneAndCyrillicComeBackUndamaged) {
    // Each string holds a four-byte UTF-8 character, which a three-byte utf8 connection would
    // replace or reject.
    const std::string guitar = "\xF0\x9F\x8E\xB8 Гитара";     // U+1F3B8 and Cyrillic
    const std::string swan = "Лебедь \xF0\x9F\xA6\xA2.flac";  // U+1F9A2
    database_.run({"CREATE TABLE tracks2 (track_id INT PRIMARY KEY)",
                   "CREATE TABLE libraries (id INT PRIMARY KEY, name VARCHAR(100))",
                   "CREATE TABLE library_4 (id INT PRIMARY KEY, track_id INT, fn VARCHAR(200))"});
    {
        auto connection = database_.connection();
        DatabaseScope scope(*connection);
        connection->execute("INSERT INTO libraries VALUES (4, %s)", {guitar});
        connection->execute("INSERT INTO library_4 VALUES (1, 99, %s)", {swan});
        connection->commit();
    }

    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    ScanResult scan = library_cleaner::scan_libraries(*connection);
    ASSERT_EQ(scan.orphan_count(), 1u);
    EXPECT_EQ(scan.libraries.at(0).library_name, guitar);
    EXPECT_EQ(scan.libraries.at(0).orphaned.at(0).library_name, guitar);
    EXPECT_EQ(scan.libraries.at(0).orphaned.at(0).filename, swan);
    // The server compares the bound text as the same characters: nothing was replaced by '?'.
    EXPECT_EQ(connection->fetchall("SELECT id FROM libraries WHERE name=%s", {guitar}).size(), 1u);
    // "Лебедь " is 7 characters, the swan 1 and ".flac" 5, giving 13: the four-byte character was
    // stored as one character, not split or turned into '?'.
    EXPECT_EQ(connection->fetchall("SELECT CHAR_LENGTH(fn) FROM library_4").at(0).at(0),
              Value(Integer(13)));
}

TEST_F(MySQLDatabaseTest, ValuesTravelTypedInBothDirections) {
    const std::string long_text(3000, 'x');
    // 200 repeats of six Cyrillic letters and one four-byte character give a long text mixing two-
    // and four-byte sequences.
    const std::string cyrillic_text = [] {
        std::string text;
        for (int i = 0; i < 200; ++i) text += "Лебедь\xF0\x9F\xA6\xA2";
        return text;
    }();
    // The bytes start with NUL and 0xFF and then run through every byte value, so no byte may be
    // cut, escaped or treated as text.
    std::string bytes = std::string("\0\xFF\x01", 3);
    for (int i = 0; i < 400; ++i) bytes += static_cast<char>(i % 256);
    struct Case {
        std::string column_type;
        Value parameter;
        Value expected;
    };
    // Each case becomes its own column, so all of them are bound in one statement and read back in
    // one row; where `expected` differs from `parameter`, the column changed the value.
    const std::vector<Case> cases = {
        {"TINYINT", Integer(-128), Integer(-128)},
        {"SMALLINT UNSIGNED", Integer(65535), Integer(65535)},
        {"BIGINT", Integer("-9223372036854775808"), Integer("-9223372036854775808")},
        {"BIGINT UNSIGNED", Integer("18446744073709551615"), Integer("18446744073709551615")},
        {"DECIMAL(30,0)", Integer("123456789012345678901234567890"),
         Integer("123456789012345678901234567890")},
        {"DECIMAL(30,0)", Integer("-99999999999999999999999999999"),
         Integer("-99999999999999999999999999999")},
        {"DECIMAL(12,0) ZEROFILL", Integer(10), Integer(10)},
        {"BIGINT ZEROFILL", Integer(9), Integer(9)},
        {"DECIMAL(8,2)", 1234.5, 1234.5},
        // A whole number in a column with a scale is that number, however wide; a fraction that
        // a real would round away arrives as its exact text.
        {"DECIMAL(30,2)", Integer("10000000000000000000000001"),
         Integer("10000000000000000000000001")},
        {"DECIMAL(30,2)", Integer("-18446744073709551617"), Integer("-18446744073709551617")},
        {"DECIMAL(30,2)", std::string("10000000000000000000000001.50"),
         std::string("10000000000000000000000001.50")},
        {"DECIMAL(30,2)", std::string("0.00"), Integer(0)},
        // A real column holds what its real holds, exactly.
        {"DOUBLE", Integer("9007199254740993"), 9007199254740992.0},
        {"FLOAT", Integer(16777217), 16777216.0},
        {"DOUBLE", 0.1, 0.1},
        {"FLOAT", 0.5, 0.5},
        {"VARCHAR(20)", std::string("Ärger"), std::string("Ärger")},
        {"TEXT", long_text, long_text},
        {"TEXT", cyrillic_text, cyrillic_text},
        {"TEXT", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"TEXT", std::string(), std::string()},
        {"VARBINARY(10)", Bytes{std::string("\0\xFF", 2)}, Bytes{std::string("\0\xFF", 2)}},
        {"BLOB", Bytes{bytes}, Bytes{bytes}},
        {"INT", std::monostate{}, std::monostate{}},
        {"TEXT", std::monostate{}, std::monostate{}},
    };
    std::string columns;
    std::string markers;
    Params params;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // For the first two cases this builds "c0 TINYINT, c1 SMALLINT UNSIGNED", one numbered
        // column per case.
        columns += (i == 0 ? "c" : ", c") + std::to_string(i) + " " + cases[i].column_type;
        // One %s marker per case, in the same order as params.
        markers += i == 0 ? "%s" : ", %s";
        params.push_back(cases[i].parameter);
    }
    database_.run({"CREATE TABLE v (" + columns + ")"});

    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    // The insert reports one affected row even though it binds every case at once.
    EXPECT_EQ(connection->execute("INSERT INTO v VALUES (" + markers + ")", params), 1);
    std::vector<Row> rows = connection->fetchall("SELECT * FROM v");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rows[0][i], cases[i].expected)
            << cases[i].column_type << ": " << describe_value(rows[0][i]);
    }
}

TEST_F(MySQLDatabaseTest, IdsAtTheLimitsSurviveTheScanAndAGuardedDelete) {
    // Both ids have 30 digits, beyond any 64-bit integer, so they only survive as exact decimals.
    const Integer library_id("123456789012345678901234567890");
    const Integer row_id("987654321098765432109876543210");
    // The largest BIGINT UNSIGNED value; present_track is one below it, so only an exact
    // comparison separates them.
    const Integer missing_track("18446744073709551615");
    const Integer present_track("18446744073709551614");
    // The table name is built from the id, so the scan must turn the 30-digit id back into the
    // same text.
    const std::string table = "library_" + library_id.str();
    database_.run({"CREATE TABLE tracks2 (track_id BIGINT UNSIGNED PRIMARY KEY)",
                   "CREATE TABLE libraries (id DECIMAL(30,0) PRIMARY KEY, name TEXT)",
                   "CREATE TABLE " + table +
                       " (id DECIMAL(30,0) PRIMARY KEY, track_id BIGINT UNSIGNED, "
                       "fn TEXT)",
                   "INSERT INTO tracks2 VALUES (" + present_track.str() + ")",
                   "INSERT INTO libraries VALUES (" + library_id.str() + ", 'Limits')",
                   // Neighbours that a real number cannot tell apart from the ids above.
                   "INSERT INTO " + table + " VALUES (" + row_id.str() + ", " +
                       missing_track.str() + ", 'max.mp3'), (" + Integer(row_id + 1).str() + ", " +
                       missing_track.str() + ", 'next.mp3'), (" + Integer(row_id - 1).str() + ", " +
                       present_track.str() + ", 'kept.mp3')"});

    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    ScanResult scan = library_cleaner::scan_libraries(*connection);
    ASSERT_EQ(scan.libraries.size(), 1u);
    EXPECT_EQ(scan.libraries[0].library_id, library_id);
    EXPECT_EQ(scan.libraries[0].table_name, table);
    // Three entries in the table: two point at the missing track, one at the present one.
    EXPECT_EQ(scan.libraries[0].total_entries, 3);
    ASSERT_EQ(scan.orphan_count(), 2u);
    const auto& first = scan.libraries[0].orphaned[0];
    EXPECT_EQ(first.row_id, row_id);
    EXPECT_EQ(first.track_id, missing_track);
    // The orphan rows come back ordered by id, the max.mp3 row before its neighbour one above.
    EXPECT_EQ(scan.libraries[0].orphaned[1].row_id, row_id + 1);

    // The table name is placed through quote() because only values, never identifiers, can be
    // bound to markers.
    const std::string guarded = "DELETE FROM " + connection->quote(table) +
                                " WHERE id=%s AND track_id=%s AND NOT EXISTS "
                                "(SELECT 1 FROM tracks2 WHERE track_id=%s)";
    // The first orphan matches on id and track, and the track is absent from tracks2, so exactly
    // one row goes.
    EXPECT_EQ(connection->execute(guarded, {first.row_id, first.track_id, first.track_id}), 1);
    // The present track guards its entry even though its id differs from the missing one by one.
    EXPECT_EQ(connection->execute(guarded, {Integer(row_id - 1), present_track, present_track}), 0);
    // No row has id row_id - 1 together with the missing track, since that row points at the
    // present track, so nothing is deleted.
    EXPECT_EQ(connection->execute(guarded, {Integer(row_id - 1), missing_track, missing_track}), 0);
    connection->commit();

    // The row one above the deleted id stays: the guarded delete matched only the exact id.
    std::vector<Row> left =
        connection->fetchall("SELECT id, track_id FROM " + table + " ORDER BY id");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], (Row{Integer(row_id - 1), present_track}));
    EXPECT_EQ(left[1], (Row{Integer(row_id + 1), missing_track}));
}

TEST_F(MySQLDatabaseTest, ConnectionFailuresSayWhyAndNeverShowThePassword) {
    const auto& server = test_support::mysql_server();
    // The wrong password contains the real one, so a message showing either would fail the checks
    // below.
    const std::string wrong_password = "Wr0ng-" + server.password;
    struct Case {
        std::string what;
        Integer port;
        std::string database;
        std::string password;
        std::string message_part;
        // The catalogue's sentences that tell the user; none for a port the window refuses.
        std::string told;
    };
    const std::vector<Case> cases = {
        {"wrong password", server.port, database_.name(), wrong_password, "Access denied",
         "failure_access_denied"},
        {"nothing listening", Integer(test_support::unused_loopback_port()), database_.name(),
         server.password, "Can't connect", "failure_no_answer"},
        {"missing database", server.port, "ct_missing_" + std::to_string(::getpid()),
         server.password, "Unknown database", "failure_unknown_database"},
        {"port 0", Integer(0), database_.name(), server.password, "port 0 ", ""},
        {"port 70000", Integer(70000), database_.name(), server.password, "port 70000 ", ""},
        {"port -1", Integer(-1), database_.name(), server.password, "port -1 ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MySQLDatabase connection(server.host, c.port, c.database, server.user, c.password);
        DatabaseError error = failure_of([&] { connection.connect(); });
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("Could not connect to MySQL: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
        // Out-of-range ports carry only the range in the message, and so get no check of an
        // EngineError cause.
        if (c.what.starts_with("port")) {
            EXPECT_NE(message.find("1 to 65535"), std::string::npos) << message;
        } else {
            std::exception_ptr holder;
            const EngineError* cause = engine_cause(error, holder);
            ASSERT_NE(cause, nullptr);
            EXPECT_NE(cause->code(), 0);
            // For the other cases the whole message is the fixed prefix followed by the client's
            // own error text.
            EXPECT_EQ(message, std::string("Could not connect to MySQL: ") + cause->what());
        }
        // In the user's language: the server with its port, the user and the database, then
        // the client's own words.
        for (const char* language : {"de", "bg"}) {
            const std::string told =
                library_cleaner::failure_message(language, std::make_exception_ptr(error));
            // The expected text is the catalogue sentence filled with host:port, user and
            // database, then the original message in parentheses; for a port case it is the
            // message alone.
            const std::string expected =
                c.told.empty()
                    ? message
                    : library_cleaner::text(language, c.told,
                                            {{"server", server.host + ":" + c.port.str()},
                                             {"user", server.user},
                                             {"database", c.database}}) +
                          " (" + message + ")";
            EXPECT_EQ(told, expected) << language;
            EXPECT_EQ(told.find(server.password), std::string::npos);
            EXPECT_EQ(told.find(wrong_password), std::string::npos);
        }
        // Both the outer message and its cause are checked, since either may reach the user.
        for (const std::string& text : {message, cause_message(error)}) {
            EXPECT_EQ(text.find(server.password), std::string::npos);
            EXPECT_EQ(text.find(wrong_password), std::string::npos);
        }
        // A failed connect leaves the object unconnected rather than half-open.
        EXPECT_EQ(std::string(failure_of([&] { connection.fetchall("SELECT 1"); }).what()),
                  "Database is not connected");
    }
}

TEST_F(MySQLDatabaseTest, FailedReconnectKeepsTheOpenConnection) {
    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    const Row session = connection->fetchall("SELECT CONNECTION_ID()").at(0);
    {
        // The database is dropped through a separate server connection, so the test's session
        // stays open while its database disappears.
        auto server = test_support::mysql_server_connection();
        DatabaseScope server_scope(*server);
        server->execute("DROP DATABASE `" + database_.name() + "`");
    }
    // The reconnect to the now missing database must fail with the server's unknown-database text.
    const std::string message = failure_of([&] { connection->connect(); }).what();
    EXPECT_EQ(message, "Could not connect to MySQL: Unknown database '" + database_.name() + "'");
    // The same CONNECTION_ID shows the failed attempt left the earlier session in place and still
    // usable.
    EXPECT_EQ(connection->fetchall("SELECT CONNECTION_ID()").at(0), session);
}

TEST_F(MySQLDatabaseTest, MissingClientLibraryOnlyStopsMySQL) {
    // Resetting in a destructor restores the default client names even when an ASSERT leaves the
    // test early.
    struct RestoreClient {
        ~RestoreClient() { library_cleaner::mysql_client::_use_library_files_for_testing({}); }
    } restore;
    // Only a file that cannot be found is offered, so loading the client fails.
    library_cleaner::mysql_client::_use_library_files_for_testing({"libmariadb-absent.so.0"});

    auto connection = database_.connection();
    DatabaseError error = failure_of([&] { connection->connect(); });
    const std::string message = error.what();
    EXPECT_NE(message.find("MySQL support requires the MySQL client library"), std::string::npos)
        << message;
    // How to get the client: Debian's package here, the DLL that comes with the program there.
#ifdef _WIN32
    const std::vector<std::string> parts = {"MariaDB Connector/C", "libmariadb.dll beside it",
                                            "mariadb.com"};
#else
    const std::vector<std::string> parts = {"MariaDB Connector/C", "libmariadb3", "libmariadb.dll"};
#endif
    for (const std::string& part : parts) {
        EXPECT_NE(message.find(part), std::string::npos) << part << ": " << message;
    }
    // After the failed connect, data calls still fail with a DatabaseError rather than crashing on
    // an unloaded client.
    EXPECT_THROW(connection->fetchall("SELECT 1"), DatabaseError);
    // Told in the user's language, with the files looked for after it.
    for (const char* language : {"de", "bg"}) {
        const std::string told =
            library_cleaner::failure_message(language, std::make_exception_ptr(error));
        // The translated sentence for a missing client comes first, followed by " (" and the
        // details.
        EXPECT_EQ(told.rfind(library_cleaner::text(language, "failure_no_client") + " (", 0), 0u)
            << told;
        EXPECT_NE(told.find("libmariadb-absent.so.0"), std::string::npos) << told;
    }

    // SQLite does not depend on the MySQL client, so a scan over a SQLite file still finds its
    // three orphans.
    const auto file = temp_ / "library.db";
    test_support::make_library_database(file);
    library_cleaner::SQLiteDatabase sqlite(file);
    DatabaseScope scope(sqlite);
    EXPECT_EQ(library_cleaner::scan_libraries(sqlite).orphan_count(), 3u);

    // An empty list brings back the default names, and the same connection object now connects.
    library_cleaner::mysql_client::_use_library_files_for_testing({});
    DatabaseScope mysql_scope(*connection);
    EXPECT_EQ(connection->fetchall("SELECT 1").at(0).at(0), Value(Integer(1)));
}

TEST_F(MySQLDatabaseTest, MarkersOutsideQuotesAreParametersAndCountsMustMatch) {
    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    struct Case {
        std::string sql;
        Params params;
        Row expected;  // empty: the counts do not match
    };
    // A case with an empty `expected` must be refused because the markers outside quotes and
    // comments do not match the parameters given.
    const std::vector<Case> cases = {
        {"SELECT %s", {Integer(7)}, {Integer(7)}},
        {"SELECT '%s', \"%s\", 1 AS `%s`", {}, {std::string("%s"), std::string("%s"), Integer(1)}},
        {"SELECT 'it''s %s', %s", {Integer(5)}, {std::string("it's %s"), Integer(5)}},
        {"SELECT 'a\\'%s', %s", {Integer(6)}, {std::string("a'%s"), Integer(6)}},
        // A value is never part of the statement, whatever it holds.
        {"SELECT %s", {std::string("'); DROP TABLE x; --")}, {std::string("'); DROP TABLE x; --")}},
        {"SELECT %s", {}, {}},
        {"SELECT %s, %s", {Integer(1)}, {}},
        {"SELECT 1", {Integer(1)}, {}},
        {"SELECT '%s'", {Integer(1)}, {}},
        {"SELECT ?", {}, {}},
        {"SELECT ?, %s", {Integer(1)}, {}},
        // Comments are skipped as the server skips them, quotes in them included.
        {"SELECT %s # %s\n", {Integer(1)}, {Integer(1)}},
        {"SELECT %s -- %s", {Integer(2)}, {Integer(2)}},
        {"SELECT %s /* %s */, %s", {Integer(3), Integer(4)}, {Integer(3), Integer(4)}},
        {"SELECT 1 -- it's\n, %s", {Integer(5)}, {Integer(1), Integer(5)}},
        {"SELECT 1 /* it's */, %s", {Integer(6)}, {Integer(1), Integer(6)}},
        // The server runs what these comments hold.
        {"SELECT /*! %s, */ %s", {Integer(7), Integer(8)}, {Integer(7), Integer(8)}},
        {"SELECT 5 --%s", {Integer(2)}, {Integer(7)}},
        // Without parameters the statement is sent as it is.
        {"SELECT 10 %s FROM (SELECT 3 AS s) AS x", {}, {Integer(1)}},
        {"SELECT '%s' # %s", {}, {std::string("%s")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        if (c.expected.empty()) {
            // Both calls must refuse a mismatch, since each parses the statement on its own.
            EXPECT_THROW(connection->fetchall(c.sql, c.params), DatabaseError);
            EXPECT_THROW(connection->execute(c.sql, c.params), DatabaseError);
        } else {
            std::vector<Row> rows = connection->fetchall(c.sql, c.params);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], c.expected);
        }
    }
    // Each mismatch left the connection usable, the one it reported on included.
    EXPECT_EQ(connection->fetchall("SELECT %s", {Integer(8)}).at(0).at(0), Value(Integer(8)));
}

TEST_F(MySQLDatabaseTest, EngineFailuresCarryTheServersMessageAndCode) {
    database_.run(
        {"CREATE TABLE tracks2 (track_id INT PRIMARY KEY)", "INSERT INTO tracks2 VALUES (1)"});
    auto connection = database_.connection();
    DatabaseScope scope(*connection);

    DatabaseError missing = failure_of([&] { connection->fetchall("SELECT * FROM nothing_here"); });
    // The exception's text is the server's own message, with no prefix added.
    EXPECT_EQ(std::string(missing.what()),
              "Table '" + database_.name() + ".nothing_here' doesn't exist");
    std::exception_ptr holder;
    const EngineError* cause = engine_cause(missing, holder);
    ASSERT_NE(cause, nullptr);
    // 1146 is the server's code for a missing table, carried by the EngineError cause.
    EXPECT_EQ(cause->code(), 1146);

    DatabaseError duplicate =
        failure_of([&] { connection->execute("INSERT INTO tracks2 VALUES (%s)", {Integer(1)}); });
    EXPECT_EQ(std::string(duplicate.what()), "Duplicate entry '1' for key 'PRIMARY'");
    cause = engine_cause(duplicate, holder);
    ASSERT_NE(cause, nullptr);
    // 1062 is the server's code for a duplicate key.
    EXPECT_EQ(cause->code(), 1062);

    // The same statement runs again once its value fits.
    EXPECT_EQ(connection->execute("INSERT INTO tracks2 VALUES (%s)", {Integer(2)}), 1);
}

TEST_F(MySQLDatabaseTest, WithoutAConnectionOnlyTheDataCallsFail) {
    auto connection = database_.connection();
    // Each data call must fail with the same text, while commit, rollback and close must do
    // nothing on a closed connection.
    auto check_closed = [&] {
        for (const auto& call : std::vector<std::function<void()>>{
                 [&] { connection->fetchall("SELECT 1"); },
                 [&] { connection->execute("DELETE FROM tracks2"); },
                 [&] { connection->table_exists("tracks2"); },
                 [&] { connection->execute_many("SELECT 1", {}); }}) {
            EXPECT_EQ(std::string(failure_of(call).what()), "Database is not connected");
        }
        EXPECT_NO_THROW(connection->commit());
        EXPECT_NO_THROW(connection->rollback());
        connection->close();
    };
    // Checked before the first connect, then after a connect followed by two closes, so a second
    // close is harmless.
    check_closed();
    connection->connect();
    connection->close();
    connection->close();
    check_closed();
}

TEST_F(MySQLDatabaseTest, EachStatementIsPreparedOncePerConnection) {
    database_.run({"CREATE TABLE tracks2 (track_id INT PRIMARY KEY)"});
    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    const std::vector<std::string> prepares = {"COM_STMT_PREPARE"};
    // A first reading is taken and discarded, so whatever the reading prepares on first use falls
    // before `before`.
    session_counter_sum(*connection, prepares);
    const Integer before = session_counter_sum(*connection, prepares);
    for (int id = 1; id <= 5; ++id) {
        connection->execute("INSERT INTO tracks2 VALUES (%s)", {Integer(id)});
        connection->fetchall("SELECT track_id FROM tracks2 WHERE track_id=%s", {Integer(id)});
    }
    // Two distinct statements, each run five times, add exactly two prepares: later runs reuse
    // what was prepared.
    EXPECT_EQ(session_counter_sum(*connection, prepares), before + 2);

    // Many more distinct statements than a connection keeps prepared still all run.
    for (int n = 0; n < 200; ++n) {
        ASSERT_EQ(connection->fetchall("SELECT " + std::to_string(n) + ", %s", {Integer(n)}).at(0),
                  (Row{Integer(n), Integer(n)}));
    }
    // A statement from before the 200 others still runs after they may have pushed it out of the
    // connection's set.
    EXPECT_EQ(
        connection->fetchall("SELECT track_id FROM tracks2 WHERE track_id=%s", {Integer(3)}).size(),
        1u);

    // After close and connect, the statement must be prepared again on the new session: one more
    // prepare.
    connection->close();
    connection->connect();
    const Integer reconnected = session_counter_sum(*connection, prepares);
    connection->fetchall("SELECT track_id FROM tracks2 WHERE track_id=%s", {Integer(1)});
    EXPECT_EQ(session_counter_sum(*connection, prepares), reconnected + 1);
}

TEST_F(MySQLDatabaseTest, BatchesCarryEveryKindOfValueExactly) {
    database_.run(
        {"CREATE TABLE v (n INT PRIMARY KEY, i BIGINT, u BIGINT UNSIGNED, "
         "d DECIMAL(30,0), r DOUBLE, t TEXT, b BLOB, m TEXT)"});
    const std::string insert = "INSERT INTO v VALUES (%s, %s, %s, %s, %s, %s, %s, %s)";
    const Value null = std::monostate{};
    // Nulls between values; numbers that fit 64 bits beside those that need a decimal.
    const std::vector<Params> rows = {
        {Integer(1), Integer("-9223372036854775808"), Integer("18446744073709551615"),
         Integer("123456789012345678901234567890"), 0.1, std::string("Лебедь\xF0\x9F\xA6\xA2"),
         Bytes{std::string("\0\xFF", 2)}, std::string("x")},
        {Integer(2), null, null, Integer("-99999999999999999999999999999"), null, std::string(),
         Bytes{}, null},
        {Integer(3), Integer(7), Integer(0), Integer(5), 2.5, null, null, std::string("a\0b", 3)},
    };
    // A column holding a number in one row and a text in the next cannot be one array.
    const std::vector<Params> mixed = {
        {Integer(4), null, null, null, null, null, null, Integer(7)},
        {Integer(5), null, null, null, null, null, null, std::string("seven")},
    };
    const Params single = {Integer(6), Integer(-1),        Integer(1), Integer(1),
                           1.0,        std::string("one"), Bytes{"1"}, std::string("1")};

    auto connection = database_.connection();
    DatabaseScope scope(*connection);
    // The batch checks below assume the client supports sending many rows in one command.
    ASSERT_TRUE(connection->bulk_execution());
    // Commands sent by `run`, less the one that reads the counter afterwards.
    const auto commands = [&](const std::function<void()>& run) {
        const Integer before = session_counter_sum(*connection, {"QUESTIONS"});
        run();
        // The final reading of QUESTIONS is itself one command, so it is subtracted.
        return session_counter_sum(*connection, {"QUESTIONS"}) - before - 1;
    };
    // Three rows of consistent types go in one command.
    EXPECT_EQ(commands([&] { EXPECT_EQ(connection->execute_many(insert, rows), 3); }), 1);
    // Column m holds a number in one row and a text in the next, so the rows are sent one command
    // each: two.
    EXPECT_EQ(commands([&] { EXPECT_EQ(connection->execute_many(insert, mixed), 2); }), 2);
    // The same prepared statement takes single rows again after a batch.
    EXPECT_EQ(connection->execute(insert, single), 1);

    std::vector<Row> expected(rows.begin(), rows.end());
    expected.push_back(mixed[0]);
    // The number 7 bound to a TEXT column comes back as the text "7".
    expected.back()[7] = std::string("7");
    expected.push_back(mixed[1]);
    expected.push_back(single);
    std::vector<Row> stored = connection->fetchall("SELECT * FROM v ORDER BY n");
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t row = 0; row < expected.size(); ++row) {
        for (std::size_t column = 0; column < expected[row].size(); ++column) {
            EXPECT_EQ(stored[row][column], expected[row][column])
                << "row " << row << ", column " << column << ": "
                << describe_value(stored[row][column]);
        }
    }

    // A batch row with the wrong count is refused with the counts in the message.
    const std::string mismatch =
        "The statement has 8 parameter markers, but 1 parameters were given";
    EXPECT_EQ(
        std::string(failure_of([&] { connection->execute_many(insert, {{Integer(9)}}); }).what()),
        mismatch);
    // The check applies to each row, so a bad second row after a good first one is refused too.
    EXPECT_EQ(std::string(failure_of([&] {
                              connection->execute_many(insert, {rows[0], {Integer(9)}});
                          }).what()),
              mismatch);
}

}  // namespace
