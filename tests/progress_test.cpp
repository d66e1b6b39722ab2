#include <gtest/gtest.h>

#include <vector>

#include "library_cleaner/cleaner.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"
#include "support/sqlite_fixture.h"

namespace library_cleaner {
namespace {

using test_support::make_library_database;
using test_support::TempDir;

struct Step {
    ProgressPhase phase;
    std::size_t done;
    std::size_t total;
    bool operator==(const Step&) const = default;
};

void PrintTo(const Step& step, std::ostream* out) {
    *out << "{" << static_cast<int>(step.phase) << ", " << step.done << "/" << step.total << "}";
}

class Recorder {
  public:
    ProgressCallback callback() {
        return [this](const Progress& progress) {
            steps.push_back({progress.phase, progress.done, progress.total});
        };
    }
    std::vector<Step> steps;
};

using enum ProgressPhase;

// Three libraries; the first in name order has no orphans, the other two have some.
const std::vector<Step> scan_steps = {{scan, 0, 3}, {scan, 1, 3}, {scan, 2, 3}, {scan, 3, 3}};

TEST(Progress, AScanReportsEachLibrary) {
    TempDir temp;
    make_library_database(temp / "lib.db");
    SQLiteDatabase database(temp / "lib.db", true);
    const DatabaseScope scope(database);
    Recorder recorder;
    const ScanResult result = scan_libraries(database, recorder.callback());
    EXPECT_EQ(recorder.steps, scan_steps);
    EXPECT_EQ(result.orphan_count(), 3u);
}

TEST(Progress, ACleanupReportsEachPhaseAndEachLibraryOfDeletions) {
    TempDir temp;
    make_library_database(temp / "lib.db");
    SQLiteDatabase database(temp / "lib.db", false);
    const DatabaseScope scope(database);
    Recorder recorder;
    const CleanupResult result =
        clean_orphaned_entries(database, temp / "backups", recorder.callback());
    std::vector<Step> expected = scan_steps;
    expected.insert(expected.end(), {{copy, 0, 1},
                                     {report, 0, 1},
                                     {deletions, 0, 2},
                                     {deletions, 1, 2},
                                     {deletions, 2, 2},
                                     {commit, 0, 1}});
    EXPECT_EQ(recorder.steps, expected);
    EXPECT_EQ(result.deleted, 3);
}

TEST(Progress, ACleanupWithNothingOrphanedReportsOnlyItsScan) {
    TempDir temp;
    test_support::run_sql(temp / "lib.db", R"sql(
        CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
        CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
    )sql");
    SQLiteDatabase database(temp / "lib.db", false);
    const DatabaseScope scope(database);
    Recorder recorder;
    clean_orphaned_entries(database, temp / "backups", recorder.callback());
    EXPECT_EQ(recorder.steps, (std::vector<Step>{{scan, 0, 0}}));
}

}  // namespace
}  // namespace library_cleaner
