#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library_cleaner/cleaner.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"
#include "support/failure_message.h"
#include "support/sqlite_fixture.h"

namespace {

using namespace library_cleaner;
using test_support::dump_tables;
using test_support::run_sql;
namespace fs = std::filesystem;

// Ids of another form that name one table: the table's entries belong to none of them alone, and
// counting them once per library would promise more deletions than there are.
TEST(SharedLibraryTable, LibrariesThatNameOneTableAreRefusedBeforeAnythingIsCountedOrDeleted) {
    struct Case {
        const char* ids;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"(1, 'A'), ('1', 'B')", "Libraries 'A' and 'B' both reference table library_1"},
        {"(1, 'A'), (1.0, 'B'), ('1', 'C')",
         "Libraries 'A' and 'B' both reference table library_1"},
        {"('01', 'Zed'), (1.0, 'Alpha'), (2, 'Beta')",
         "Libraries 'Alpha' and 'Zed' both reference table library_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids);
        test_support::TempDir dir;
        const fs::path file = dir / "tracks.db";
        // No column type, so that the engine keeps each id in the form it was given.
        run_sql(file, std::string(R"sql(
            CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY, title TEXT);
            CREATE TABLE libraries (id, name TEXT);
            CREATE TABLE library_1 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
            INSERT INTO library_1 VALUES (1, 10, 'gone.mp3'), (2, 11, 'lost.mp3');
            CREATE TABLE library_2 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
            INSERT INTO libraries VALUES )sql") +
                          c.ids + ";");
        const std::string before = dump_tables(file);
        SQLiteDatabase database(file, false);
        DatabaseScope scope(database);
        EXPECT_EQ(test_support::failure_message([&] { scan_libraries(database); }), c.message);
        EXPECT_EQ(test_support::failure_message(
                      [&] { clean_orphaned_entries(database, dir / "backups"); }),
                  c.message);
        database.close();
        EXPECT_EQ(dump_tables(file), before);
        EXPECT_FALSE(fs::exists(dir / "backups"));
    }
}

}  // namespace
