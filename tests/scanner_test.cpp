/*
 * Tests the library scan against real SQLite files built in a temporary directory, either by
 * make_library_database or by SQL run through run_sql. Each test opens a new SQLiteDatabase inside
 * a DatabaseScope, calls scan_libraries and compares the ScanResult, or the message of the error
 * it throws, with the expected one. The cases cover the order of libraries and entries, name
 * trimming, null and extreme ids, many-digit ids, missing or oddly named tables and ids that are
 * not whole numbers. A forwarding wrapper counts the statements one scan sends, to show that it
 * only reads.
 */
#include "library_cleaner/scanner.h"

#include <gtest/gtest.h>

#include <map>

#include "library_cleaner/sqlite_database.h"
#include "support/failure_message.h"
#include "support/forwarding_database.h"
#include "support/sqlite_fixture.h"

namespace {

using namespace library_cleaner;
using test_support::run_sql;
namespace fs = std::filesystem;

// The two tables the scan requires, with no libraries in them; tests add their own library rows
// and library_N tables after it.
const char* kSchema = R"sql(
    CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY, title TEXT);
    CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
)sql";

// dir_ is declared before file_ so that it is built first, because file_'s initializer reads it.
class ScanTest : public ::testing::Test {
  protected:
    // Opens the file anew on each call, so rows that run_sql adds after an earlier scan are read;
    // the connection and scope end on return.
    ScanResult scan() {
        SQLiteDatabase database(file_);
        DatabaseScope scope(database);
        return scan_libraries(database);
    }
    // The default DatabaseError covers the table cases; the number cases pass
    // IntegerConversionError instead.
    template <typename Error = DatabaseError>
    std::string scan_error() {
        return test_support::failure_message<Error>([&] { scan(); });
    }

    test_support::TempDir dir_;
    fs::path file_ = dir_ / "tracks.db";
};

// The scan must also list Jazz, which has entries but no orphans, and keep an orphan whose file
// name is empty.
TEST_F(ScanTest, FindsEveryLibrarysOrphanedEntries) {
    test_support::make_library_database(file_);
    // The bytes are read before the scan and compared after it, so any write by the scan would
    // fail the test.
    const std::string bytes = test_support::read_file(file_);
    ScanResult expected{
        3,
        {
            LibraryResult{2, "Jazz", "library_2", 2, {}},
            LibraryResult{
                1,
                "Rock",
                "library_1",
                4,
                {OrphanedTrack{1, "Rock", 2, 10, "gone.mp3"}, OrphanedTrack{1, "Rock", 4, 11, ""}}},
            LibraryResult{
                3, "Ärger", "library_3", 2, {OrphanedTrack{3, "Ärger", 7, 12, "Лебедь.flac"}}},
        }};
    ScanResult result = scan();
    EXPECT_EQ(result, expected);
    // Libraries are counted with or without orphans (3), while orphans are summed over all of
    // them: 2 + 0 + 1 = 3.
    EXPECT_EQ(result.library_count(), 3u);
    EXPECT_EQ(result.orphan_count(), 3u);
    EXPECT_EQ(test_support::read_file(file_), bytes);
}

TEST_F(ScanTest, EmptyTablesAndNullTrackIds) {
    run_sql(file_, kSchema);
    // Both tables exist but are empty, so the scan succeeds and finds nothing.
    ScanResult empty = scan();
    EXPECT_EQ(empty, (ScanResult{0, {}}));

    // tracks2 is empty, so track ids 7 and 5 are orphans, while the two NULL track ids are not.
    run_sql(file_, R"sql(
        INSERT INTO libraries VALUES (5, 'All');
        CREATE TABLE library_5 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_5 VALUES (3, 7, 'c'), (1, 5, 'a'), (2, NULL, 'b'), (4, NULL, NULL);
    )sql");
    ScanResult result = scan();
    ASSERT_EQ(result.library_count(), 1u);
    // All four rows count as entries, the NULL ones included, even though only two are orphans.
    EXPECT_EQ(result.libraries[0].total_entries, 4);
    // Row 1 comes before row 3, although row 3 was inserted first.
    EXPECT_EQ(result.libraries[0].orphaned,
              (std::vector<OrphanedTrack>{{5, "All", 1, 5, "a"}, {5, "All", 3, 7, "c"}}));
}

TEST_F(ScanTest, NamesAreTrimmedOnlyAtLibraryLevel) {
    run_sql(file_, kSchema);
    // char(160) is a no-break space; NULL and the integer 42 test names that are not text.
    run_sql(file_, R"sql(
        INSERT INTO libraries VALUES (1, ' Chill '), (2, char(160) || 'Nbsp' || char(160)),
                                     (3, NULL), (4, 42);
        CREATE TABLE library_1 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        CREATE TABLE library_2 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        CREATE TABLE library_3 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_1 VALUES (1, 9, 'x');
        INSERT INTO library_2 VALUES (1, 9, 'y');
        INSERT INTO library_3 VALUES (1, 9, 'z');
        INSERT INTO library_4 VALUES (1, 9, 'w');
    )sql");
    std::map<Integer, std::pair<std::string, std::string>> names;
    for (const LibraryResult& library : scan().libraries) {
        ASSERT_EQ(library.orphaned.size(), 1u);
        // The first name is the library's, the second the one copied into its orphan entry, so the
        // two levels can be told apart.
        names[library.library_id] = {library.library_name, library.orphaned[0].library_name};
    }
    EXPECT_EQ(names[1], std::make_pair(std::string("Chill"), std::string(" Chill ")));
    // The no-break spaces are trimmed as well, but only from the library's name.
    EXPECT_EQ(names[2], std::make_pair(std::string("Nbsp"), std::string("\u00a0Nbsp\u00a0")));
    // A NULL name becomes an empty string at both levels.
    EXPECT_EQ(names[3], std::make_pair(std::string(), std::string()));
    EXPECT_EQ(names[4], std::make_pair(std::string("42"), std::string("42")));
}

TEST_F(ScanTest, OrderIsTheEnginesNameOrderThenRowIdOrder) {
    run_sql(file_, kSchema);
    // Only library_3 has rows; the other three libraries are still listed with no orphans.
    run_sql(file_, R"sql(
        INSERT INTO libraries VALUES (1, 'b'), (2, 'B'), (3, 'a'), (4, 'ä');
        CREATE TABLE library_1 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        CREATE TABLE library_2 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        CREATE TABLE library_3 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_3 VALUES (30, 1, ''), (4, 2, ''), (17, 3, '');
    )sql");
    ScanResult result = scan();
    std::vector<std::string> names;
    for (const auto& library : result.libraries) names.push_back(library.library_name);
    // In byte order upper case sorts before lower case and ä after both: B, a, b, ä.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", "ä"}));
    std::vector<Integer> rows;
    // libraries[1] is 'a', library 3, whose rows were inserted as 30, 4, 17.
    for (const auto& entry : result.libraries[1].orphaned) rows.push_back(entry.row_id);
    EXPECT_EQ(rows, (std::vector<Integer>{4, 17, 30}));
}

TEST_F(ScanTest, IdsAtTheLimitsOfSixtyFourBits) {
    run_sql(file_, kSchema);
    // The Max table's fn column has no type, and its second row stores the track id 1e20 as a real
    // that no 64-bit integer can hold.
    run_sql(file_, R"sql(
        INSERT INTO libraries VALUES (9223372036854775807, 'Max'), (0, 'Zero');
        CREATE TABLE library_9223372036854775807 (id INTEGER PRIMARY KEY, track_id INTEGER, fn);
        CREATE TABLE library_0 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_9223372036854775807 VALUES
            (9223372036854775807, -9223372036854775808, 'min'), (-9223372036854775808, 1e20, 'real');
    )sql");
    ScanResult result = scan();
    ASSERT_EQ(result.library_count(), 2u);
    EXPECT_EQ(result.libraries[0].table_name, "library_9223372036854775807");
    // The real 1e20 is read as the exact whole number 100000000000000000000, and the row with the
    // smaller row id comes first.
    EXPECT_EQ(result.libraries[0].orphaned,
              (std::vector<OrphanedTrack>{
                  {Integer("9223372036854775807"), "Max", Integer("-9223372036854775808"),
                   Integer("100000000000000000000"), "real"},
                  {Integer("9223372036854775807"), "Max", Integer("9223372036854775807"),
                   Integer("-9223372036854775808"), "min"}}));
    // Library 0, 'Zero', sorts after 'Max' and its empty table is still reported.
    EXPECT_EQ(result.libraries[1].table_name, "library_0");
}

TEST_F(ScanTest, ALibraryIdOfManyDigitsNamesItsTable) {
    // A 50000-digit id: 9 followed by 49999 zeros.
    const std::string id = "9" + std::string(49999, '0');
    // libraries.id has no type, so the id stays text of digits, which the scan takes as a whole
    // number and uses to build the table name.
    run_sql(file_,
            "CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);"
            "CREATE TABLE libraries (id, name); INSERT INTO libraries VALUES ('" +
                id +
                "', 'Long');"
                "CREATE TABLE library_" +
                id +
                " (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);"
                "INSERT INTO library_" +
                id + " VALUES (1, 2, 'gone.mp3');");
    ScanResult result = scan();
    ASSERT_EQ(result.library_count(), 1u);
    EXPECT_EQ(result.libraries[0].table_name, "library_" + id);
    // The id compares equal to the same digits read into Integer, so no digit is lost.
    EXPECT_EQ(result.libraries[0].library_id, Integer(id));
    EXPECT_EQ(result.orphan_count(), 1u);
}

TEST_F(ScanTest, MissingTables) {
    const struct {
        const char* setup;
        const char* message;
    } cases[] = {
        {"CREATE TABLE other (x);", "Required Sonavelt table is missing: libraries"},
        {"CREATE TABLE tracks2 (track_id);", "Required Sonavelt table is missing: libraries"},
        {"CREATE TABLE libraries (id, name);", "Required Sonavelt table is missing: tracks2"},
        {"CREATE TABLE tracks2 (track_id); CREATE VIEW libraries AS SELECT 1 AS id, 'x' AS name;",
         "Required Sonavelt table is missing: libraries"},
        {"CREATE TABLE tracks2 (track_id); CREATE TABLE libraries (id, name);"
         "INSERT INTO libraries VALUES (1, 'A'), (2, ' Lost ');"
         "CREATE TABLE library_1 (id, track_id, fn);",
         "Library ' Lost ' references missing table library_2"},
        {"CREATE TABLE tracks2 (track_id); CREATE TABLE libraries (id, name);"
         "INSERT INTO libraries VALUES (-4, 'Negative');",
         "Library 'Negative' references missing table library_-4"},
        {"CREATE TABLE tracks2 (track_id); CREATE TABLE libraries (id, name);"
         "INSERT INTO libraries VALUES (-4, 'Negative'); CREATE TABLE \"library_-4\" (id);",
         "Unsafe or unexpected table name: library_-4"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty file, so no tables from a previous case remain.
        fs::remove(file_);
        run_sql(file_, c.setup);
        EXPECT_EQ(scan_error(), c.message);
    }
}

TEST_F(ScanTest, ValuesThatAreNoWholeNumbersStopTheScan) {
    const struct {
        const char* data;
        const char* message;
    } cases[] = {
        {"INSERT INTO libraries VALUES (2.5, 'Half');", "Library id is not a whole number: 2.5"},
        {"INSERT INTO libraries VALUES ('abc', 'Text');",
         "Library id is not a whole number: 'abc'"},
        {"INSERT INTO libraries VALUES (1, 'A'); CREATE TABLE library_1 (id, track_id, fn);"
         "INSERT INTO library_1 VALUES (x'01', 5, 'f');",
         "Row id in library_1 is not a whole number: a byte string of 1 bytes"},
        {"INSERT INTO libraries VALUES (1, 'A'); CREATE TABLE library_1 (id, track_id, fn);"
         "INSERT INTO library_1 VALUES (1, 5.5, 'f');",
         "Track id in library_1 is not a whole number: 5.5"},
        // A column without a type keeps text as text, which no bound number ever matches: such
        // an entry could be listed for deletion but never deleted.
        {"INSERT INTO libraries VALUES (1, 'A'); CREATE TABLE library_1 (id, track_id, fn);"
         "INSERT INTO library_1 VALUES ('5', 7, 'f');",
         "Row id in library_1 is stored as text, not as a whole number: '5'"},
        {"INSERT INTO libraries VALUES (1, 'A'); CREATE TABLE library_1 (id, track_id, fn);"
         "INSERT INTO library_1 VALUES (5, '011', 'f');",
         "Track id in library_1 is stored as text, not as a whole number: '011'"},
        {"INSERT INTO libraries VALUES (1, 'A'); CREATE TABLE library_1 (id TEXT, track_id, fn);"
         "INSERT INTO library_1 VALUES (5, 7, 'f');",
         "Row id in library_1 is stored as text, not as a whole number: '5'"},
    };
    for (const auto& c : cases) {
        fs::remove(file_);
        // Both required tables are recreated for each case, so only the data decides the error.
        run_sql(file_, "CREATE TABLE tracks2 (track_id); CREATE TABLE libraries (id, name);");
        run_sql(file_, c.data);
        EXPECT_EQ(scan_error<IntegerConversionError>(), c.message);
    }
}

// Counts what the scan sends, passing everything on to the real connection.
class RecordingDatabase : public test_support::ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;

    // Count and orphan reads are recognised by their SQL text and are tallied under their own keys
    // as well as under fetchall.
    std::vector<Row> fetchall(std::string_view sql, const Params& params) override {
        ++calls["fetchall"];
        if (sql.starts_with("SELECT COUNT(*) FROM \"library_")) ++calls["count"];
        if (sql.find("LEFT JOIN") != std::string_view::npos) ++calls["orphans"];
        return ForwardingDatabase::fetchall(sql, params);
    }
    bool table_exists(std::string_view name) override {
        ++calls["table_exists"];
        return ForwardingDatabase::table_exists(name);
    }
    Integer execute(std::string_view sql, const Params& params) override {
        ++calls["execute"];
        return ForwardingDatabase::execute(sql, params);
    }
    Integer execute_many(std::string_view sql, const std::vector<Params>& rows) override {
        ++calls["execute_many"];
        return ForwardingDatabase::execute_many(sql, rows);
    }
    // Commit and rollback are counted but not passed on, so neither would reach the real
    // connection.
    void commit() override { ++calls["commit"]; }
    void rollback() override { ++calls["rollback"]; }
    // The libraries too are read through this wrapper, so that their statements are counted.
    std::unique_ptr<library_cleaner::LibraryReader> library_reader(
        std::vector<std::optional<std::string>> tables) override {
        return Database::library_reader(std::move(tables));
    }

    // Keyed by method name plus count and orphans; a method that is never called has no key, so
    // comparing the whole map also shows that nothing was executed, committed or rolled back.
    std::map<std::string, int> calls;
};

TEST_F(ScanTest, SendsOneCheckAndTwoReadsPerLibraryAndNothingElse) {
    test_support::make_library_database(file_);
    SQLiteDatabase database(file_);
    DatabaseScope scope(database);
    // The scope is opened on the real connection, and the wrapper is only laid over it for the
    // scan.
    RecordingDatabase recording(database);
    // The result is not checked here; only the calls recorded matter.
    scan_libraries(recording);
    // Two required tables and three libraries; two global reads and two per library.
    EXPECT_EQ(recording.calls, (std::map<std::string, int>{
                                   {"table_exists", 2 + 3},
                                   {"fetchall", 2 + 2 * 3},
                                   {"count", 3},
                                   {"orphans", 3},
                               }));
}

}  // namespace
