/*
 * Tests the SQLite-backed database in two layers: first the pure helpers that normalise a path and
 * turn it into a file URI, then SQLiteDatabase itself, run against a library database that the
 * fixture builds afresh in a temporary folder for each test. Most tests connect, run statements
 * through fetchall, execute or execute_many, and then check the rows, the message or reason of the
 * DatabaseError raised, or the file's bytes and dumped tables. Lock tests hold a lock from
 * outside, through HeldLock or a second raw connection on another thread, to exercise the wait. A
 * few cases open sqlite3 directly to learn what the engine itself accepts.
 */
#include "library_cleaner/sqlite_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "library_cleaner/path_text.h"
#include "support/failure_message.h"
#include "support/sqlite_fixture.h"

namespace {

using namespace library_cleaner;
using test_support::dump_tables;
using test_support::failure_message;
using test_support::path_from_utf8;
using test_support::read_file;
using test_support::run_sql;
using test_support::utf8;
using test_support::write_file;
namespace fs = std::filesystem;

// The flag turns on the Windows rules, as the cases show: with it '/' and '\\' both separate and
// are written back as '\\'; without it '\\' is an ordinary byte of a name.
constexpr PathConventions kPosix{false};
constexpr PathConventions kWindows{true};

// Empty input becomes ".", repeated separators and "." components are dropped, and ".." is kept as
// written, so "a//b/./c/" gives "a/b/c" and "/music/../lib.db" is unchanged. A leading pair of
// separators on Windows stays a share prefix, and a leading "." is kept only where dropping it
// would let "C:" read as a drive.
TEST(NormalisePath, FollowsThePlatformsConventions) {
    const struct {
        PathConventions platform;
        std::string input, expected;
    } cases[] = {
        {kPosix, "", "."},
        {kPosix, ".", "."},
        {kPosix, "./", "."},
        {kPosix, "a//b/./c/", "a/b/c"},
        {kPosix, "/music/../lib.db", "/music/../lib.db"},
        {kPosix, "///x", "/x"},
        {kPosix, "a\\b", "a\\b"},
        {kWindows, "", "."},
        {kWindows, "C:/Users//me/./lib.db", "C:\\Users\\me\\lib.db"},
        {kWindows, "c:\\a\\..\\b\\", "c:\\a\\..\\b"},
        {kWindows, "C:", "C:"},
        {kWindows, "C:lib.db", "C:lib.db"},
        {kWindows, "\\\\server\\share\\dir\\\\lib.db", "\\\\server\\share\\dir\\lib.db"},
        {kWindows, "//server/share/lib.db", "\\\\server\\share\\lib.db"},
        {kWindows, "\\lib.db", "\\lib.db"},
        // Relative paths stay relative even when a component looks like a drive.
        {kWindows, "./C:./x", ".\\C:.\\x"},
        {kWindows, ".\\C:.\\x", ".\\C:.\\x"},
        {kWindows, ".//C:", ".\\C:"},
        {kWindows, "C:./x", "C:x"},
        {kWindows, "\\.\\C:x", "\\C:x"},
        {kPosix, "./C:./x", "C:./x"},
    };
    // The input is streamed with each failure so that the failing case can be found among the
    // others.
    for (const auto& c : cases) {
        EXPECT_EQ(normalise_path(c.input, c.platform), c.expected) << c.input;
    }
}

// Every byte outside the unreserved set and the separator is written as %XX: a space becomes %20,
// '#' %23, '?' %3F and '%' %25, and each byte of a UTF-8 character is encoded on its own, as "ü"
// becomes %C3%BC. On Windows the backslashes become '/', the drive's colon stays, and a share
// follows an empty authority, which gives four slashes.
TEST(FileUri, PercentEncodesAllButUnreservedBytes) {
    const struct {
        PathConventions platform;
        std::string input, expected;
    } cases[] = {
        {kPosix, "/music/lib.db", "file:///music/lib.db"},
        {kPosix, "/my music/a#b?c%d.db", "file:///my%20music/a%23b%3Fc%25d.db"},
        {kPosix, "/Mü/x_y-z~.db", "file:///M%C3%BC/x_y-z~.db"},
        {kWindows, "C:\\Users\\me\\lib.db", "file:///C:/Users/me/lib.db"},
        {kWindows, "d:\\a b\\lib.db", "file:///d:/a%20b/lib.db"},
        {kWindows, "C:\\Users\\Лебедь\\Müsik.db",
         "file:///C:/Users/%D0%9B%D0%B5%D0%B1%D0%B5%D0%B4%D1%8C/M%C3%BCsik.db"},
        // A share after an empty authority: "file://server/share" needs an engine built to
        // accept URI authorities.
        {kWindows, "\\\\server\\share\\dir\\lib.db", "file:////server/share/dir/lib.db"},
        {kWindows, "//server/share/a b.db", "file:////server/share/a%20b.db"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_uri(c.input, c.platform), c.expected) << c.input;
}

// Opening has to fail in both cases, since the server does not exist; the engine's message tells
// which URI got past its parsing, because only the form with an authority is refused with "invalid
// uri authority".
TEST(FileUri, TheEngineTakesTheShareFormThatWeWrite) {
    // No such server exists; what matters is whether the engine gets as far as opening.
    const std::string share = "\\\\no-such-server.invalid\\share\\lib.db";
    const struct {
        std::string uri;
        bool accepted;
    } cases[] = {
        {file_uri(share, kWindows) + "?mode=ro", true},
        {"file://no-such-server.invalid/share/lib.db?mode=ro", false},
    };
    for (const auto& c : cases) {
        sqlite3* db = nullptr;
        const int rc =
            sqlite3_open_v2(c.uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        // The message is copied before sqlite3_close frees the handle that holds it.
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        EXPECT_NE(rc, SQLITE_OK) << c.uri;
        EXPECT_EQ(message != "invalid uri authority: no-such-server.invalid", c.accepted)
            << c.uri << ": " << message;
    }
}

// Each test gets a fresh temporary folder holding tracks.db, the library database built by
// make_library_database in SetUp.
class SQLiteDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override { test_support::make_library_database(file_); }

    test_support::TempDir dir_;
    // This initialiser reads dir_, which works only because dir_ is declared first and so is built
    // first.
    fs::path file_ = dir_ / "tracks.db";
};

// A missing file, a folder and a file in a folder with non-ASCII characters are each reported with
// the path normalised, in read-only and read-write mode alike, so "dir//folder/./" is shown as
// "dir/folder".
TEST_F(SQLiteDatabaseTest, ReportsAMissingFileWithTheNormalisedPath) {
    fs::create_directory(dir_ / "folder");
    const fs::path music = dir_ / "Müsik Лебедь";
    fs::create_directory(music);
    const struct {
        fs::path path;
        std::string shown;
    } cases[] = {
        {dir_ / "folder", utf8(dir_ / "folder")},
        {path_from_utf8(utf8(dir_.path()) + "//folder/./"), utf8(dir_ / "folder")},
        {dir_ / "no such.db", utf8(dir_ / "no such.db")},
        {music / "no.db", utf8(music / "no.db")},
        {path_from_utf8(utf8(music) + "/./x//"), utf8(music / "x")},
    };
    for (const auto& c : cases) {
        for (bool read_only : {true, false}) {
            SQLiteDatabase database(c.path, read_only);
            EXPECT_EQ(failure_message([&] { database.connect(); }),
                      "SQLite database not found: " + c.shown);
        }
    }
    for (bool read_only : {true, false}) {
        SQLiteDatabase database("", read_only);
        EXPECT_EQ(failure_message([&] { database.connect(); }),
                  "No SQLite database file was given");
    }
    // The read-write attempts above must leave no file behind at the missing path.
    EXPECT_FALSE(fs::exists(dir_ / "no such.db"));
}

// Each file's marker row holds its own name, so reading it proves which file was opened. "p c.db"
// is what "p%20c.db" would name if it were percent-decoded, and "x" is what "x?mode=rwc.db" or
// "x#y.db" would name if it were cut at the '?' or '#'.
TEST_F(SQLiteDatabaseTest, OpensTheRightFileWhateverItsName) {
    // Decoys catch a URI that is decoded or cut at '?' or '#'.
    run_sql(dir_ / "p c.db", "CREATE TABLE marker (v TEXT); INSERT INTO marker VALUES ('decoy');");
    run_sql(dir_ / "x", "CREATE TABLE marker (v TEXT); INSERT INTO marker VALUES ('decoy');");
    fs::create_directory(dir_ / "Лебедь");
#ifdef _WIN32
    // '?' is no character of a Windows file name.
    const char* names[] = {"a b.db",   "x#y.db",          "x&mode=rwc.db",
                           "p%20c.db", "Müsik Лебедь.db", "Лебедь\\Jürgen 😀.db"};
#else
    const char* names[] = {"a b.db",   "x#y.db",          "x?mode=rwc.db",
                           "p%20c.db", "Müsik Лебедь.db", "Лебедь/Jürgen 😀.db"};
#endif
    for (const char* name : names) {
        fs::path path = dir_ / name;
        run_sql(path, "CREATE TABLE marker (v TEXT); INSERT INTO marker VALUES ('" +
                          std::string(name) + "');");
        SQLiteDatabase database(path);
        database.connect();
        EXPECT_EQ(database.fetchall("SELECT v FROM marker"), std::vector<Row>{{std::string(name)}});
    }
}

// Opening the link must reach the fixture's file, which holds tracks2.
TEST_F(SQLiteDatabaseTest, FollowsSymbolicLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links on Windows need a privilege that a plain user lacks, and "
                    "wine makes Unix links that Windows programs do not see as links";
#endif
    fs::create_symlink(file_, dir_ / "link.db");
    SQLiteDatabase database(dir_ / "link.db");
    database.connect();
    EXPECT_TRUE(database.table_exists("tracks2"));
}

// The reason of the failure that `action` raises, with its subject; "none" without one.
template <typename Action>
std::string reason_of(Action&& action) {
    // "no error" marks an action that threw nothing, and it differs from "none", a DatabaseError
    // that carries no reason.
    try {
        action();
    } catch (const DatabaseError& error) {
        if (!error.reason()) return "none";
        // The kind is printed as its integer so that this text compares equal to the one that
        // reason() below builds.
        return std::to_string(static_cast<int>(error.reason()->kind)) + " " +
               error.reason()->subject;
    }
    return "no error";
}

std::string reason(FailureReason::Kind kind, const std::string& subject) {
    return std::to_string(static_cast<int>(kind)) + " " + subject;
}

// Each failure that the user could mend names its kind and the path to look at: the empty field,
// the missing file, the nearest missing folder rather than the file inside it, and a folder given
// in place of a file.
TEST_F(SQLiteDatabaseTest, AFailureTheUserCanMendNamesItsKindAndTheFileOrFolder) {
    using Kind = FailureReason::Kind;
    fs::create_directory(dir_ / "folder");
    write_file(dir_ / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
    const struct {
        const char* name;
        fs::path path;
        std::string reason;
    } opening[] = {
        {"empty field", "", reason(Kind::empty_path, "")},
        {"missing file", dir_ / "gone.db", reason(Kind::missing_file, utf8(dir_ / "gone.db"))},
        {"missing folder", dir_ / "no folder" / "x.db",
         reason(Kind::missing_folder, utf8(dir_ / "no folder"))},
        {"a folder", dir_ / "folder", reason(Kind::not_a_file, utf8(dir_ / "folder"))},
    };
    for (const auto& c : opening) {
        SCOPED_TRACE(c.name);
        SQLiteDatabase database(c.path);
        EXPECT_EQ(reason_of([&] { database.connect(); }), c.reason);
    }

    // Connecting to a plain text file succeeds; the failure comes only with the first query, when
    // the engine reads the file.
    SQLiteDatabase text_file(dir_ / "passwd");
    text_file.connect();
    EXPECT_EQ(reason_of([&] { text_file.table_exists("libraries"); }),
              reason(Kind::not_a_database, utf8(dir_ / "passwd")));

    // The engine's own refusal to write, as a file the user may not write to gets it.
    SQLiteDatabase writer(file_, false);
    writer.connect();
    // query_only makes the engine itself refuse the DELETE, and that refusal must map to
    // read_only_file with the database's path.
    writer.fetchall("PRAGMA query_only = 1");
    EXPECT_EQ(reason_of([&] { writer.execute("DELETE FROM library_1"); }),
              reason(Kind::read_only_file, utf8(file_)));
    // A failure that only the program could mend has no reason.
    EXPECT_EQ(reason_of([&] { writer.fetchall("SELECT nothing FROM nowhere"); }), "none");
}

// report_waits registers a callback that the connection calls while it waits on a lock; the wait
// ends in a locked reason naming the file.
TEST_F(SQLiteDatabaseTest, ALockHeldByAnotherProgramIsReportedWhileItIsWaitedForThenNamed) {
    test_support::HeldLock lock(file_);
    SQLiteDatabase database(file_);
    int reports = 0;
    database.report_waits([&] { ++reports; });
    database.connect();
    EXPECT_EQ(reason_of([&] { database.table_exists("libraries"); }),
              reason(FailureReason::Kind::locked, utf8(file_)));
    // Reported again and again through the wait, so that a window keeps answering.
    EXPECT_GT(reports, 1);
    // Once the lock is gone, the same connection works again after its failed wait.
    lock.release();
    EXPECT_TRUE(database.table_exists("libraries"));
}

// what() carries the engine's own text, and cause() holds the EngineError that was raised beneath
// it.
TEST_F(SQLiteDatabaseTest, AFileThatIsNoDatabaseFailsWithTheEnginesMessage) {
    fs::path junk = dir_ / "notes.db";
    write_file(junk, "These are not the pages you are looking for, not at all, not a single one.");
    SQLiteDatabase database(junk);
    database.connect();
    try {
        database.table_exists("libraries");
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(), "file is not a database");
        EXPECT_THROW(std::rethrow_exception(error.cause()), EngineError);
    }
}

// A read-only connection refuses execute for any text at all, even a SELECT or something that is
// not SQL, so the check comes before the statement is prepared; fetchall still runs, and the
// file's bytes stay as they were.
TEST_F(SQLiteDatabaseTest, ReadOnlyConnectionRefusesEveryExecuteBeforeTheEngine) {
    const std::string bytes = read_file(file_);
    SQLiteDatabase database(file_);
    database.connect();
    for (const char* sql : {"DELETE FROM library_1", "not even SQL", "SELECT 1"}) {
        EXPECT_EQ(failure_message([&] { database.execute(sql); }),
                  "SQLite database was opened in read-only mode");
    }
    database.fetchall("SELECT * FROM library_1");
    database.close();
    EXPECT_EQ(read_file(file_), bytes);
}

// Without a connection, the calls that need one raise "Database is not connected" and backup_to
// creates no file, while commit, rollback and a second close do nothing; connecting and closing
// again leaves it disconnected as before.
TEST_F(SQLiteDatabaseTest, NotConnectedOperations) {
    SQLiteDatabase database(file_, false);
    const std::string not_connected = "Database is not connected";
    EXPECT_EQ(failure_message([&] { database.fetchall("SELECT 1"); }), not_connected);
    EXPECT_EQ(failure_message([&] { database.execute("DELETE FROM tracks2"); }), not_connected);
    EXPECT_EQ(failure_message([&] { database.execute_many("DELETE FROM tracks2", {}); }),
              not_connected);
    EXPECT_EQ(failure_message([&] { database.backup_to(dir_ / "copy.db"); }), not_connected);
    EXPECT_FALSE(fs::exists(dir_ / "copy.db"));
    database.commit();
    database.rollback();
    database.close();
    database.connect();
    database.close();
    database.close();
    EXPECT_EQ(failure_message([&] { database.fetchall("SELECT 1"); }), not_connected);
}

// execute returns the number of rows changed: 1 for id 1 and 2 for the two rows of library_2. Both
// rollback and a close without commit throw the changes away, and only a commit makes the deletion
// stay, leaving no "b.mp3" in the dump.
TEST_F(SQLiteDatabaseTest, ChangesLastUntilCommitOrRollback) {
    const std::string before = dump_tables(file_);
    SQLiteDatabase database(file_, false);
    database.connect();
    EXPECT_EQ(database.execute("DELETE FROM library_1 WHERE id=?", {Integer(1)}), 1);
    EXPECT_EQ(database.execute("DELETE FROM library_2"), 2);
    database.rollback();
    EXPECT_EQ(dump_tables(file_), before);

    database.execute("DELETE FROM library_2");
    database.close();
    EXPECT_EQ(dump_tables(file_), before);

    database.connect();
    database.execute("DELETE FROM library_2");
    database.commit();
    database.close();
    EXPECT_EQ(dump_tables(file_).find("b.mp3"), std::string::npos);
}

// The counts add up row by row: id 1 removes 1, id 99 removes 0 and id 2 removes 1, for a total of
// 2. A row with no parameters fails with the engine's binding count message.
TEST_F(SQLiteDatabaseTest, ExecuteManyRunsEveryRowAndAddsUpTheChanges) {
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    EXPECT_EQ(database.execute_many("DELETE FROM library_1 WHERE id=?",
                                    {{Integer(1)}, {Integer(99)}, {Integer(2)}}),
              2);
    EXPECT_EQ(database.fetchall("SELECT id FROM library_1 WHERE id IN (1, 2)").size(), 0u);
    EXPECT_EQ(failure_message([&] {
                  database.execute_many("DELETE FROM library_1 WHERE id=?", {{Integer(3)}, {}});
              }),
              "Incorrect number of bindings supplied. The statement uses 1, and there are 0 "
              "supplied.");
}

// Three distinct statement texts for each of 300 tables, 900 in all, come between the first and
// the second use of `remove`; a single rollback must then undo both deletes and all 300 new
// tables.
TEST_F(SQLiteDatabaseTest, ManyMoreStatementsThanItKeepsPreparedRunInOneTransaction) {
    const std::string before = dump_tables(file_);
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    const std::string remove = "DELETE FROM library_1 WHERE id=?";
    EXPECT_EQ(database.execute(remove, {Integer(1)}), 1);
    for (int n = 0; n < 300; ++n) {
        database.execute("CREATE TABLE t" + std::to_string(n) + " (v)");
        database.execute("INSERT INTO t" + std::to_string(n) + " VALUES (?)", {Integer(n)});
        ASSERT_EQ(database.fetchall("SELECT v, ? FROM t" + std::to_string(n), {Integer(n)}).at(0),
                  (Row{Integer(n), Integer(n)}));
    }
    // Statements used long ago are prepared again and still belong to the same transaction.
    EXPECT_EQ(database.execute(remove, {Integer(2)}), 1);
    EXPECT_EQ(database.fetchall("SELECT v FROM t0").at(0), (Row{Integer(0)}));
    database.rollback();
    EXPECT_EQ(dump_tables(file_), before);
    EXPECT_FALSE(database.table_exists("t0"));
}

// Every kind of Value must come back unchanged: both int64 limits, a real, text with a NUL byte
// (its length of 10 is given, or the text would end at the NUL), UTF-8 text, a blob holding 0 and
// 0xff, an empty blob that must stay a blob, and null. "IS ?" is used because it also matches
// null, where '=' would not.
TEST_F(SQLiteDatabaseTest, ValuesTravelWhole) {
    SQLiteDatabase database(file_, false);
    database.connect();
    database.execute("CREATE TABLE t (v)");
    const Value values[] = {
        Integer(std::numeric_limits<std::int64_t>::min()),
        Integer(std::numeric_limits<std::int64_t>::max()),
        2.5,
        std::string("nul\0inside", 10),
        std::string("Ärger 😀"),
        Bytes{std::string("\0\xff", 2)},
        Bytes{},
        std::monostate{},
    };
    for (const Value& value : values) {
        database.execute("INSERT INTO t VALUES (?)", {value});
        auto rows = database.fetchall("SELECT v FROM t WHERE rowid = last_insert_rowid()");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], value);
        auto same = database.fetchall("SELECT count(*) FROM t WHERE v IS ?", {value});
        EXPECT_EQ(same[0][0], Value(Integer(1)));
    }
    // Beyond 64 bits the engine keeps reals; a number it can hold exactly still matches.
    database.execute("INSERT INTO t VALUES (1e20)");
    EXPECT_EQ(database.fetchall("SELECT count(*) FROM t WHERE v = ?",
                                {Integer("100000000000000000000")})[0][0],
              Value(Integer(1)));
    EXPECT_THROW(database.fetchall("SELECT ?", {Integer("100000000000000000001")}), DatabaseError);
}

// fetchall and execute must fail alike; afterwards tracks2 still has its 3 rows, which shows that
// the DELETE after ';' never ran.
TEST_F(SQLiteDatabaseTest, BadStatementsBecomeDatabaseErrors) {
    SQLiteDatabase database(file_, false);
    database.connect();
    const struct {
        std::string sql;
        Params params;
        std::string message;
    } cases[] = {
        {"SELECT * FROM nowhere", {}, "no such table: nowhere"},
        {"SELECT ?",
         {},
         "Incorrect number of bindings supplied. The statement uses 1, and there "
         "are 0 supplied."},
        {"SELECT 1",
         {Integer(1)},
         "Incorrect number of bindings supplied. The statement uses 0, "
         "and there are 1 supplied."},
        {"SELECT 1; DELETE FROM tracks2", {}, "Exactly one statement must be given at a time"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_message([&] { database.fetchall(c.sql, c.params); }), c.message);
        EXPECT_EQ(failure_message([&] { database.execute(c.sql, c.params); }), c.message);
    }
    EXPECT_EQ(database.fetchall("SELECT count(*) FROM tracks2")[0][0], Value(Integer(3)));
}

// Only a real table whose name matches exactly counts, so a view, an index and the same name in
// capitals do not; quote wraps a name in double quotes and refuses one that contains a double
// quote.
TEST_F(SQLiteDatabaseTest, TableExistsSeesOnlyTablesOfExactlyThatName) {
    run_sql(file_, "CREATE VIEW library_9 AS SELECT 1; CREATE INDEX library_8 ON tracks2(title);");
    SQLiteDatabase database(file_);
    database.connect();
    EXPECT_TRUE(database.table_exists("library_1"));
    EXPECT_FALSE(database.table_exists("library_9"));
    EXPECT_FALSE(database.table_exists("library_8"));
    EXPECT_FALSE(database.table_exists("LIBRARY_1"));
    EXPECT_EQ(database.quote("library_1"), "\"library_1\"");
    EXPECT_THROW(database.quote("library_1\" --"), DatabaseError);
}

TEST_F(SQLiteDatabaseTest, BackupIsACompleteCopy) {
    SQLiteDatabase database(file_);
    database.connect();
    database.backup_to(dir_ / "copy.db");
    database.close();
    EXPECT_EQ(dump_tables(dir_ / "copy.db"), dump_tables(file_));
}

// A copy into a missing folder fails with the engine's own EngineError, and the connection stays
// usable afterwards.
TEST_F(SQLiteDatabaseTest, BackupFailuresAreTheEnginesOwn) {
    SQLiteDatabase database(file_);
    database.connect();
    EXPECT_THROW(database.backup_to(dir_ / "no folder" / "copy.db"), EngineError);
    EXPECT_TRUE(database.table_exists("tracks2"));
}

// Holds an exclusive lock from a second connection for a moment, as another program would;
// `locked` tells whether it got it.
std::future<void> hold_exclusive_lock(const fs::path& file, std::promise<bool>& locked) {
    // The lambda captures `file` and `locked` by reference, so both must outlive the task; the
    // std::async future's destructor waits for the task, so a caller's scope ends only after the
    // COMMIT and the close.
    return std::async(std::launch::async, [&file, &locked] {
        sqlite3* other = nullptr;
        const bool opened = sqlite3_open(utf8(file).c_str(), &other) == SQLITE_OK;
        // BEGIN EXCLUSIVE with an UPDATE inside keeps the exclusive lock until the COMMIT 400 ms
        // later.
        const bool held =
            opened && sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE tracks2 SET title = 'locked';",
                                   nullptr, nullptr, nullptr) == SQLITE_OK;
        // The result is given before the sleep, so the test goes on while the lock is still held;
        // it is false when the open or the lock failed.
        locked.set_value(held);
        if (held) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close(other);
    });
}

// execute and backup_to must wait out a 400 ms exclusive lock rather than fail; the copy is
// compared only after the holder's scope has ended, so it must include the other connection's
// committed titles.
TEST_F(SQLiteDatabaseTest, WaitsForALockHeldByAnotherProgram) {
    SQLiteDatabase database(file_, false);
    database.connect();
    {
        std::promise<bool> locked;
        auto holder = hold_exclusive_lock(file_, locked);
        ASSERT_TRUE(locked.get_future().get());
        EXPECT_EQ(database.execute("DELETE FROM library_2"), 2);
        database.commit();
    }
    {
        std::promise<bool> locked;
        auto holder = hold_exclusive_lock(file_, locked);
        ASSERT_TRUE(locked.get_future().get());
        database.backup_to(dir_ / "copy.db");
    }
    EXPECT_EQ(dump_tables(dir_ / "copy.db"), dump_tables(file_));
}

}  // namespace
