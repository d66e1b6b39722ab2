/*
 * Checks the progress reports that scan_libraries and clean_orphaned_entries send to their
 * callback. Recorder turns each report into a comparable Step, and record_cleanup runs a full
 * cleanup on a database inside a TempDir. The tests compare the whole sequence of steps with the
 * expected phases and counts, so any added, dropped or reordered report fails them.
 */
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

// gtest finds PrintTo through Step's namespace, so a failed comparison prints each step as its
// phase number and done/total instead of raw bytes.
void PrintTo(const Step& step, std::ostream* out) {
    *out << "{" << static_cast<int>(step.phase) << ", " << step.done << "/" << step.total << "}";
}

class Recorder {
  public:
    ProgressCallback callback() {
        // The lambda captures this, so the Recorder must outlive every call made through the
        // callback.
        return [this](const Progress& progress) {
            steps.push_back({progress.phase, progress.done, progress.total});
        };
    }
    std::vector<Step> steps;
};

using enum ProgressPhase;

struct RecordedCleanup {
    std::vector<Step> steps;
    CleanupResult result;
};

// Runs a cleanup of `temp / "lib.db"` and records every progress report it makes.
RecordedCleanup record_cleanup(const TempDir& temp) {
    SQLiteDatabase database(temp / "lib.db", false);
    const DatabaseScope scope(database);
    Recorder recorder;
    CleanupResult result = clean_orphaned_entries(database, temp / "backups", recorder.callback());
    return {std::move(recorder.steps), std::move(result)};
}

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

TEST(Progress, ACleanupReportsEachPhaseAndTheEntriesDeletedSoFar) {
    TempDir temp;
    make_library_database(temp / "lib.db");
    const RecordedCleanup cleanup = record_cleanup(temp);
    std::vector<Step> expected = scan_steps;
    // Copy, report and commit each report once with a total of 1. Deletions start at 0 of the 3
    // orphans, then read 2 after the second library and 3 after the third.
    expected.insert(expected.end(), {{copy, 0, 1},
                                     {report, 0, 1},
                                     {deletions, 0, 3},
                                     {deletions, 2, 3},
                                     {deletions, 3, 3},
                                     {commit, 0, 1}});
    EXPECT_EQ(cleanup.steps, expected);
    EXPECT_EQ(cleanup.result.deleted, 3);
}

// One library too large for a single part: the deletions move within it.
TEST(Progress, DeletionsMoveWithinALargeLibrary) {
    TempDir temp;
    // tracks2 is empty, so all 9000 rows of library_1 are orphans, matching the 9000 deleted
    // below.
    test_support::run_sql(temp / "lib.db", R"sql(
        CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
        CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
        INSERT INTO libraries VALUES (1, 'Big');
        CREATE TABLE library_1 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000)
        INSERT INTO library_1 SELECT i, i, 'f' FROM n;
    )sql");
    const RecordedCleanup cleanup = record_cleanup(temp);
    std::vector<Step> deletion_steps;
    for (const Step& step : cleanup.steps) {
        if (step.phase == deletions) deletion_steps.push_back(step);
    }
    // A report follows every 4000 rows deleted, plus one at the end: 0, 4000, 8000, 9000.
    EXPECT_EQ(deletion_steps, (std::vector<Step>{{deletions, 0, 9000},
                                                 {deletions, 4000, 9000},
                                                 {deletions, 8000, 9000},
                                                 {deletions, 9000, 9000}}));
    EXPECT_EQ(cleanup.result.deleted, 9000);
}

TEST(Progress, ACleanupWithNothingOrphanedReportsOnlyItsScan) {
    TempDir temp;
    test_support::run_sql(temp / "lib.db", R"sql(
        CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
        CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
    )sql");
    // With no libraries, the scan reports 0 of 0 once, and no copy, report, deletion or commit
    // step follows.
    EXPECT_EQ(record_cleanup(temp).steps, (std::vector<Step>{{scan, 0, 0}}));
}

}  // namespace
}  // namespace library_cleaner
