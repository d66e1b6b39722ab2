#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "library_cleaner/cleaner.h"
#include "library_cleaner/sqlite_database.h"
#include "support/sqlite_fixture.h"

namespace {

using namespace library_cleaner;
using test_support::dump_tables;
using test_support::read_file;
namespace fs = std::filesystem;

// Another program's connection to the same file, which never waits for a lock.
class OtherConnection {
  public:
    explicit OtherConnection(const fs::path& file) {
        EXPECT_EQ(sqlite3_open(test_support::utf8(file).c_str(), &db_), SQLITE_OK);
        sqlite3_busy_timeout(db_, 0);
    }
    ~OtherConnection() { sqlite3_close(db_); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    int run(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

  private:
    sqlite3* db_ = nullptr;
};

// Another connection edits a column other than the keys of an orphaned row (library_1 id 2,
// "gone.mp3") at a moment between the fresh scan and the deletions. The edit must not land
// there: the backup set holds exactly the rows the cleanup deletes.
TEST(CleanupIsolation, NoOtherConnectionChangesARowBetweenTheFreshScanAndTheDeletions) {
    for (const ProgressPhase moment : {ProgressPhase::copy, ProgressPhase::deletions}) {
        SCOPED_TRACE(static_cast<int>(moment));
        test_support::TempDir dir;
        const fs::path file = dir / "tracks.db";
        test_support::make_library_database(file);
        OtherConnection other(file);
        int edit = -1;
        const ProgressCallback progress = [&](const Progress& step) {
            if (step.phase == moment && edit == -1) {
                edit = other.run("UPDATE library_1 SET fn = 'edited.mp3' WHERE id = 2");
            }
        };
        SQLiteDatabase database(file, false);
        DatabaseScope scope(database);
        const CleanupResult result = clean_orphaned_entries(database, dir / "backups", progress);
        EXPECT_EQ(result.deleted, 3);
        EXPECT_EQ(edit, SQLITE_BUSY);
        // What was deleted is the row as the edit left it, or as it was where the edit failed.
        const std::string deleted = edit == SQLITE_OK ? "edited.mp3" : "gone.mp3";
        const std::string stale = edit == SQLITE_OK ? "gone.mp3" : "edited.mp3";
        ASSERT_EQ(result.backup_files.size(), 4u);
        const std::string copy = dump_tables(result.backup_files.at(0));
        EXPECT_NE(copy.find(deleted), std::string::npos);
        EXPECT_EQ(copy.find(stale), std::string::npos);
        for (const fs::path& written :
             {result.backup_files.at(1), result.backup_files.at(2), result.backup_files.at(3)}) {
            SCOPED_TRACE(written.filename());
            const std::string text = read_file(written);
            EXPECT_NE(text.find(deleted), std::string::npos);
            EXPECT_EQ(text.find(stale), std::string::npos);
        }
        database.close();
        const std::string after = dump_tables(file);
        EXPECT_EQ(after.find("gone.mp3"), std::string::npos);
        EXPECT_EQ(after.find("edited.mp3"), std::string::npos);
    }
}

// Once the cleanup has ended, by a commit or with nothing to delete, the lock is let go.
TEST(CleanupIsolation, TheWriteLockEndsWithTheCleanup) {
    test_support::TempDir dir;
    const fs::path file = dir / "tracks.db";
    test_support::make_library_database(file);
    SQLiteDatabase database(file, false);
    DatabaseScope scope(database);
    OtherConnection other(file);
    EXPECT_EQ(clean_orphaned_entries(database, dir / "backups").deleted, 3);
    EXPECT_EQ(other.run("UPDATE library_2 SET fn = 'after.mp3' WHERE id = 1"), SQLITE_OK);
    EXPECT_EQ(clean_orphaned_entries(database, dir / "backups").deleted, 0);
    EXPECT_EQ(other.run("UPDATE library_2 SET fn = 'again.mp3' WHERE id = 1"), SQLITE_OK);
}

}  // namespace
