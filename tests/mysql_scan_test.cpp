#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "library_cleaner/database.h"
#include "library_cleaner/mysql_database.h"
#include "library_cleaner/mysql_library_batches.h"
#include "library_cleaner/scanner.h"
#include "support/forwarding_database.h"
#include "support/mysql_fixture.h"

namespace {

// A connection that reads its libraries one at a time, with their own statements.
class PerLibraryDatabase : public test_support::ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;

    std::unique_ptr<library_cleaner::LibraryReader> library_reader(
        std::vector<std::optional<std::string>> tables) override {
        return Database::library_reader(std::move(tables));
    }
};

using library_cleaner::Database;
using library_cleaner::DatabaseError;
using library_cleaner::DatabaseScope;
using library_cleaner::Integer;
using library_cleaner::IntegerConversionError;
using library_cleaner::LibraryResult;
using library_cleaner::MySQLDatabase;
using library_cleaner::MySQLLibraryBatches;
using library_cleaner::OrphanedTrack;
using library_cleaner::ScanResult;
using library_cleaner::Value;

// More libraries than one batch holds, so that the second batch is a short one.
constexpr int kLibraries = MySQLLibraryBatches::kMaxLibraries + 30;

// The library at place `place` of the scan: its name sorts there, and its id differs from it.
std::string library_name(int place) {
    char name[16];
    std::snprintf(name, sizeof name, "Library %03d", place);
    return name;
}
int library_id(int place) {
    return place * 37 % kLibraries + 1;
}
std::string table_of(int place) {
    return "library_" + std::to_string(library_id(place));
}

// Each library has a kept entry, two orphaned ones (one without a file name) and one without a
// track; row ids and track ids tell the libraries apart.
ScanResult fixture_scan() {
    ScanResult scan{1, {}};
    for (int place = 0; place < kLibraries; ++place) {
        const Integer id = library_id(place);
        const std::string name = library_name(place);
        scan.libraries.push_back(LibraryResult{
            id,
            name,
            table_of(place),
            4,
            {OrphanedTrack{id, name, place + 2, 1000 + place, "gone-" + std::to_string(place)},
             OrphanedTrack{id, name, place + 4, 2000 + place, ""}}});
    }
    return scan;
}

// What a scan gives: its records, or the kind and message of its failure.
struct Outcome {
    std::optional<ScanResult> scan;
    std::string failure;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (!outcome.scan) return out << outcome.failure;
    return out << outcome.scan->library_count() << " libraries, " << outcome.scan->orphan_count()
               << " orphaned entries";
}

std::string describe(const LibraryResult& library) {
    std::ostringstream out;
    out << library.table_name << " '" << library.library_name << "' " << library.total_entries;
    for (const OrphanedTrack& entry : library.orphaned) {
        out << " | " << entry.library_id << " '" << entry.library_name << "' " << entry.row_id
            << " " << entry.track_id << " '" << entry.filename << "'";
    }
    return out.str();
}

Outcome outcome_of(Database& database) {
    try {
        return {library_cleaner::scan_libraries(database), ""};
    } catch (const IntegerConversionError& error) {
        return {std::nullopt, std::string("no whole number: ") + error.what()};
    } catch (const DatabaseError& error) {
        return {std::nullopt, std::string("database: ") + error.what()};
    }
}

class MySQLScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<std::string> statements = {
            "CREATE TABLE tracks2 (track_id BIGINT PRIMARY KEY)", "INSERT INTO tracks2 VALUES (1)",
            // Ids with a scale, which may hold a fraction.
            "CREATE TABLE libraries (id DECIMAL(20,1) PRIMARY KEY, name VARCHAR(100))"};
        std::string libraries = "INSERT INTO libraries VALUES ";
        for (int place = 0; place < kLibraries; ++place) {
            libraries += (place == 0 ? "(" : ", (") + std::to_string(library_id(place)) + ", '" +
                         library_name(place) + "')";
            const std::string row = std::to_string(place);
            statements.push_back("CREATE TABLE " + table_of(place) +
                                 " (id BIGINT PRIMARY KEY, track_id BIGINT, fn VARCHAR(100))");
            statements.push_back("INSERT INTO " + table_of(place) + " VALUES (" +
                                 std::to_string(place + 1) + ", 1, 'kept'), (" +
                                 std::to_string(place + 2) + ", " + std::to_string(1000 + place) +
                                 ", 'gone-" + row + "'), (" + std::to_string(place + 3) +
                                 ", NULL, 'no track'), (" + std::to_string(place + 4) + ", " +
                                 std::to_string(2000 + place) + ", NULL)");
        }
        statements.push_back(libraries);
        database_.run(statements);
    }

    // A scan over a connection of its own, after `session_setup` if given; `executions`
    // receives the statements it executed.
    Outcome scan(std::optional<Integer>* executions = nullptr,
                 const std::string& session_setup = "") {
        auto connection = database_.connection();
        DatabaseScope scope(*connection);
        if (!session_setup.empty()) connection->execute(session_setup);
        return counted(*connection, *connection, executions);
    }

    // The scan as the libraries' own statements give it.
    Outcome per_library_scan(std::optional<Integer>* executions = nullptr) {
        auto connection = database_.connection();
        DatabaseScope scope(*connection);
        PerLibraryDatabase plain(*connection);
        return counted(plain, *connection, executions);
    }

    static Outcome counted(Database& scanned, Database& connection,
                           std::optional<Integer>* executions) {
        const std::vector<std::string> counter = {"COM_STMT_EXECUTE"};
        const Integer before = test_support::session_counter_sum(connection, counter);
        Outcome outcome = outcome_of(scanned);
        // Less the one that reads the counter.
        if (executions != nullptr) {
            *executions = test_support::session_counter_sum(connection, counter) - before - 1;
        }
        return outcome;
    }

    test_support::MySQLTestDatabase database_;
};

TEST_F(MySQLScanTest, ReadsMoreLibrariesThanOneBatchHoldsInAFewStatements) {
    std::optional<Integer> executions;
    EXPECT_EQ(scan(&executions), (Outcome{fixture_scan(), ""}));
    // Two required tables, the track count and the libraries; then per batch of libraries a
    // probe and a union.
    EXPECT_EQ(executions, Integer(4 + 2 * 2));

    std::optional<Integer> per_library;
    EXPECT_EQ(per_library_scan(&per_library), (Outcome{fixture_scan(), ""}));
    EXPECT_EQ(per_library, Integer(4 + 3 * kLibraries));
}

TEST_F(MySQLScanTest, BatchesStayWithinTheServersPacketLimit) {
    // The limit is the server's at the moment a session starts; a batch of 100 libraries is
    // over 20 KiB.
    auto connection = database_.connection();
    test_support::connect_under_packet_limit(*connection, 4096);
    std::optional<Integer> executions;
    EXPECT_EQ(counted(*connection, *connection, &executions), (Outcome{fixture_scan(), ""}));
    connection->close();
    // More, smaller batches, and still far fewer statements than library by library.
    EXPECT_GT(*executions, 4 + 2 * 2);
    EXPECT_LT(*executions, kLibraries);
}

TEST_F(MySQLScanTest, BatchesTheServerCannotHoldAreReadInSmallerOnes) {
    // A union sorts its rows in a temporary table, which the server then cannot hold: a batch of
    // a hundred libraries fails, one of a few succeeds.
    std::optional<Integer> executions;
    EXPECT_EQ(scan(&executions,
                   "SET SESSION max_heap_table_size = 16384, "
                   "tmp_memory_table_size = 16384, tmp_disk_table_size = 1024"),
              (Outcome{fixture_scan(), ""}));
    EXPECT_GT(*executions, 4 + 2 * 2);
    EXPECT_LT(*executions, kLibraries);
}

TEST_F(MySQLScanTest, LibrariesOfOtherColumnFormsKeepTheirValues) {
    // Each of these in a union with the others would arrive as another type: a decimal, a
    // real, a text.
    database_.run({
        "ALTER TABLE " + table_of(3) + " MODIFY id DECIMAL(30,2)",
        "UPDATE " + table_of(3) + " SET id = id + 10000000000000000000000000",
        "ALTER TABLE " + table_of(4) + " MODIFY track_id DOUBLE",
        "ALTER TABLE " + table_of(5) + " MODIFY track_id BIGINT UNSIGNED",
        "UPDATE " + table_of(5) + " SET track_id = 18446744073709551615 WHERE id = 7",
        "ALTER TABLE " + table_of(6) + " MODIFY fn TEXT",
        "ALTER TABLE " + table_of(7) + " MODIFY fn VARBINARY(100)",
        "UPDATE " + table_of(8) + " SET fn = '8' WHERE fn IS NOT NULL",
        "ALTER TABLE " + table_of(8) + " MODIFY fn INT",
        "ALTER TABLE " + table_of(9) + " MODIFY id DECIMAL(12,0) ZEROFILL",
        "ALTER TABLE " + table_of(10) + " MODIFY fn VARCHAR(100) CHARACTER SET latin1",
        "UPDATE " + table_of(10) + " SET fn = 'Ärger' WHERE fn IS NOT NULL",
        // Above the entries of one union alone, and just below it with its neighbour.
        "INSERT INTO " + table_of(30) + " SELECT seq + 100, seq + 5000, 'big' FROM seq_1_to_20000",
        "INSERT INTO " + table_of(31) + " SELECT seq + 100, seq + 5000, 'big' FROM seq_1_to_19990",
        // Two alike in the middle of the others, and a view.
        "ALTER TABLE " + table_of(50) + " MODIFY track_id DECIMAL(30,0)",
        "ALTER TABLE " + table_of(51) + " MODIFY track_id DECIMAL(30,0)",
        "RENAME TABLE " + table_of(70) + " TO base_70",
        "CREATE VIEW " + table_of(70) + " AS SELECT id, track_id, fn FROM base_70",
    });
    std::optional<Integer> executions;
    std::optional<Integer> per_library;
    const Outcome expected = per_library_scan(&per_library);
    ASSERT_TRUE(expected.scan) << expected;
    EXPECT_EQ(expected.scan->libraries[5].orphaned.at(0).track_id, Integer("18446744073709551615"));
    const Outcome batched = scan(&executions);
    ASSERT_TRUE(batched.scan) << batched;
    ASSERT_EQ(batched.scan->library_count(), expected.scan->library_count());
    for (std::size_t place = 0; place < expected.scan->library_count(); ++place) {
        EXPECT_EQ(describe(batched.scan->libraries[place]),
                  describe(expected.scan->libraries[place]))
            << "at place " << place;
    }
    EXPECT_EQ(batched, expected);
    EXPECT_LT(*executions * 4, *per_library);
}

// Turns the library at place `place` into a failing one, and back.
struct Breakage {
    std::string what;
    std::function<std::vector<std::string>(int place)> make, mend;
    // The scan's failure, as the library's own statements raise it.
    std::function<std::string(int place, const std::string& database)> failure;
};

TEST_F(MySQLScanTest, AFailingLibraryFailsAsItsOwnStatementsDoWhereverItStandsInABatch) {
    const std::string db = database_.name();
    const std::vector<Breakage> breakages = {
        {"a missing table",
         [](int p) { return std::vector{"RENAME TABLE " + table_of(p) + " TO spare"}; },
         [](int p) { return std::vector{"RENAME TABLE spare TO " + table_of(p)}; },
         [](int p, const std::string&) {
             return "database: Library '" + library_name(p) + "' references missing table " +
                    table_of(p);
         }},
        {"no track_id column",
         [](int p) {
             return std::vector{"ALTER TABLE " + table_of(p) + " CHANGE track_id track BIGINT"};
         },
         [](int p) {
             return std::vector{"ALTER TABLE " + table_of(p) + " CHANGE track track_id BIGINT"};
         },
         [](int, const std::string&) {
             return std::string("database: Unknown column 'l.track_id' in 'SELECT'");
         }},
        {"no fn column",
         [](int p) {
             return std::vector{"ALTER TABLE " + table_of(p) + " CHANGE fn name VARCHAR(100)"};
         },
         [](int p) {
             return std::vector{"ALTER TABLE " + table_of(p) + " CHANGE name fn VARCHAR(100)"};
         },
         [](int, const std::string&) {
             return std::string("database: Unknown column 'l.fn' in 'SELECT'");
         }},
        {"a view of a missing table",
         [](int p) {
             return std::vector{"RENAME TABLE " + table_of(p) + " TO spare",
                                "CREATE VIEW " + table_of(p) + " AS SELECT * FROM spare",
                                std::string("RENAME TABLE spare TO spare_gone")};
         },
         [](int p) {
             return std::vector{"DROP VIEW " + table_of(p),
                                "RENAME TABLE spare_gone TO " + table_of(p)};
         },
         [](int p, const std::string& database) {
             return "database: View '" + database + "." + table_of(p) +
                    "' references invalid table(s) or column(s) or function(s) or "
                    "definer/invoker of view lack rights to use them";
         }},
        {"row ids stored as text",
         [](int p) { return std::vector{"ALTER TABLE " + table_of(p) + " MODIFY id VARCHAR(20)"}; },
         [](int p) { return std::vector{"ALTER TABLE " + table_of(p) + " MODIFY id BIGINT"}; },
         [](int p, const std::string&) {
             return "no whole number: Row id in " + table_of(p) +
                    " is stored as text, not as a whole number: '" + std::to_string(p + 2) + "'";
         }},
        {"a track id with a fraction",
         [](int p) {
             return std::vector{
                 "ALTER TABLE " + table_of(p) + " MODIFY track_id DECIMAL(20,2)",
                 "UPDATE " + table_of(p) +
                     " SET track_id = track_id + 0.5 WHERE id = " + std::to_string(p + 4)};
         },
         [](int p) {
             return std::vector{
                 "UPDATE " + table_of(p) +
                     " SET track_id = track_id - 0.5 WHERE id = " + std::to_string(p + 4),
                 "ALTER TABLE " + table_of(p) + " MODIFY track_id BIGINT"};
         },
         [](int p, const std::string&) {
             return "no whole number: Track id in " + table_of(p) +
                    " is not a whole number: " + std::to_string(2000 + p) + ".5";
         }},
        // Its columns are all there, but its orphan statement fails: so does the union.
        {"track ids that cannot be compared with tracks",
         [](int p) {
             return std::vector{"ALTER TABLE " + table_of(p) +
                                " DROP COLUMN track_id, ADD COLUMN track_id POINT"};
         },
         [](int p) {
             return std::vector{
                 "ALTER TABLE " + table_of(p) + " DROP COLUMN track_id, ADD COLUMN track_id BIGINT",
                 "UPDATE " + table_of(p) + " SET track_id = CASE id WHEN " + std::to_string(p + 1) +
                     " THEN 1 WHEN " + std::to_string(p + 2) + " THEN " + std::to_string(1000 + p) +
                     " WHEN " + std::to_string(p + 4) + " THEN " + std::to_string(2000 + p) +
                     " END"};
         },
         [](int, const std::string&) {
             return std::string(
                 "database: Illegal parameter data types bigint and point for operation '='");
         }},
        {"a library id with a fraction",
         [](int p) {
             return std::vector{"UPDATE libraries SET id = id + 0.5 WHERE name = '" +
                                library_name(p) + "'"};
         },
         [](int p) {
             return std::vector{"UPDATE libraries SET id = id - 0.5 WHERE name = '" +
                                library_name(p) + "'"};
         },
         [](int p, const std::string&) {
             return "no whole number: Library id is not a whole number: " +
                    std::to_string(library_id(p)) + ".5";
         }},
        {"a negative library id that has a table",
         [](int p) {
             return std::vector{
                 "UPDATE libraries SET id = -1 WHERE name = '" + library_name(p) + "'",
                 std::string("CREATE TABLE `library_-1` (id BIGINT)")};
         },
         [](int p) {
             return std::vector{"UPDATE libraries SET id = " + std::to_string(library_id(p)) +
                                    " WHERE name = '" + library_name(p) + "'",
                                std::string("DROP TABLE `library_-1`")};
         },
         [](int, const std::string&) {
             return std::string("database: Unsafe or unexpected table name: library_-1");
         }},
    };
    // The first, one in the middle and the last of the first batch, the first of the second.
    const int first_batch = static_cast<int>(MySQLLibraryBatches::kMaxLibraries);
    const std::vector<int> places = {0, 57, first_batch - 1, first_batch};
    for (const Breakage& breakage : breakages) {
        for (int place : places) {
            SCOPED_TRACE(breakage.what + " at place " + std::to_string(place));
            database_.run(breakage.make(place));
            const Outcome expected{std::nullopt, breakage.failure(place, db)};
            EXPECT_EQ(scan(), expected);
            // The libraries' own statements, as the scan sent them before batches, agree.
            if (place == places[1]) {
                EXPECT_EQ(per_library_scan(), expected);
            }
            database_.run(breakage.mend(place));
        }
    }
    EXPECT_EQ(scan(), (Outcome{fixture_scan(), ""}));
}

}  // namespace
