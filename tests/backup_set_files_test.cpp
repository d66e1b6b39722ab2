// Deleting one backup set: its regular files go, every other file in and out of the folder stays
// as it was, and a link is never followed.
#include "library_cleaner/backup_set_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "library_cleaner/backup_sets.h"
#include "library_cleaner/cleaner.h"
#include "library_cleaner/database.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/size_text.h"
#include "library_cleaner/sqlite_database.h"
#include "support/sqlite_fixture.h"

namespace {

using namespace library_cleaner;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

// Every entry under `root` by its path, with what it is: a file's bytes, a link's target.
std::map<fs::path, std::string> snapshot(const fs::path& root) {
    std::map<fs::path, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::path path = entry.path();
        if (entry.is_symlink()) {
            entries[path] = "link to " + fs::read_symlink(path).string();
        } else if (entry.is_directory()) {
            entries[path] = "folder";
        } else {
            entries[path] = read_file(path);
        }
    }
    return entries;
}

// Two real sets of one database in `backups`, oldest first.
std::pair<std::string, std::string> two_sets(const fs::path& database, const fs::path& backups) {
    test_support::make_library_database(database);
    std::string stamps[2];
    for (std::string& stamp : stamps) {
        SQLiteDatabase connection(database, false);
        const DatabaseScope scope(connection);
        const CleanupResult result = clean_orphaned_entries(connection, backups);
        stamp = stamp_of_set_file(result.backup_files.back()).value();
        test_support::run_sql(database, "INSERT INTO library_2 VALUES (9, 99, 'later.mp3');");
    }
    return {stamps[0], stamps[1]};
}

TEST(BackupSetFiles, DeletingASetRemovesItsFilesAndNothingElse) {
    TempDir dir;
    const fs::path backups = dir / "backups";
    const auto [older, newer] = two_sets(dir / "t.db", backups);
    // Files that only look like the set's, and one beside it.
    write_file(backups / ("tracks-before-cleanup-" + older + ".db-journal"), "journal");
    write_file(backups / ("deleted-rows-" + older + ".rows.bak"), "copy");
    write_file(backups / "notes.txt", "mine");
    const std::uintmax_t size = backup_set_size(backups, older);
    std::uintmax_t expected = 0;
    for (const char* form : {"tracks-before-cleanup-%.db", "orphaned-entries-%.json",
                             "deleted-rows-%.sql", "deleted-rows-%.rows"}) {
        std::string name = form;
        name.replace(name.find('%'), 1, older);
        expected += fs::file_size(backups / name);
    }
    EXPECT_EQ(size, expected);

    std::map<fs::path, std::string> before = snapshot(dir.path());
    const std::vector<BackupSetFile> deleted = delete_backup_set(backups, older);
    ASSERT_EQ(deleted.size(), 4u);
    std::uintmax_t freed = 0;
    for (const BackupSetFile& file : deleted) {
        EXPECT_EQ(before.erase(file.path), 1u) << file.path;
        freed += file.size;
    }
    EXPECT_EQ(freed, size);
    EXPECT_EQ(snapshot(dir.path()), before);
    // The newer set is whole and still listed; the older is gone from the list.
    const std::vector<BackupSetSummary> sets = list_backup_sets(backups);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].stamp, newer);
    EXPECT_EQ(sets[0].size, backup_set_size(backups, newer));
}

TEST(BackupSetFiles, AStampOfAnotherFormNamesNoFile) {
    TempDir dir;
    write_file(dir / "orphaned-entries-x.json", "{}");
    for (const char* stamp : {"x", "", "../backups/20260101-000000-000000", "*"}) {
        EXPECT_TRUE(backup_set_files(dir.path(), stamp).empty()) << stamp;
        EXPECT_TRUE(delete_backup_set(dir.path(), stamp).empty()) << stamp;
    }
    EXPECT_TRUE(fs::exists(dir / "orphaned-entries-x.json"));
}

#ifndef _WIN32
// A link in a set file's place, to a file outside or to a folder, is not the set's: it stays,
// and what it points to is never read for the size nor removed.
TEST(BackupSetFiles, ALinkInTheSetsPlaceIsNeitherCountedNorFollowedNorRemoved) {
    TempDir dir;
    const fs::path backups = dir / "backups";
    const auto [older, newer] = two_sets(dir / "t.db", backups);
    const fs::path outside = dir / "precious.db";
    write_file(outside, std::string(100000, 'p'));
    fs::create_directory(dir / "folder");
    write_file(dir / "folder" / "inside", "inside");
    const fs::path copy = backups / ("tracks-before-cleanup-" + older + ".db");
    const fs::path report = backups / ("orphaned-entries-" + older + ".json");
    fs::remove(copy);
    fs::create_symlink(outside, copy);
    fs::remove(report);
    fs::create_directory_symlink(dir / "folder", report);
    const std::uintmax_t rest = fs::file_size(backups / ("deleted-rows-" + older + ".sql")) +
                                fs::file_size(backups / ("deleted-rows-" + older + ".rows"));
    EXPECT_EQ(backup_set_size(backups, older), rest);

    std::map<fs::path, std::string> before = snapshot(dir.path());
    const std::vector<BackupSetFile> deleted = delete_backup_set(backups, older);
    ASSERT_EQ(deleted.size(), 2u);
    for (const BackupSetFile& file : deleted) EXPECT_EQ(before.erase(file.path), 1u) << file.path;
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_TRUE(fs::is_symlink(copy));
    EXPECT_EQ(read_file(outside), std::string(100000, 'p'));
}
#endif

TEST(SizeText, ShowsBytesThenUnitsOfAThousandInTheLanguage) {
    const struct {
        std::string language;
        std::uintmax_t bytes;
        std::string shown;
    } cases[] = {
        {"en", 0, "0 B"},          {"en", 999, "999 B"},         {"en", 1000, "1.0 kB"},
        {"de", 4700000, "4,7 MB"}, {"en", 9950, "10 kB"},        {"nl", 470000000, "470 MB"},
        {"en", 999600, "1.0 MB"},  {"bg", 2500000000, "2,5 ГБ"}, {"bg", 512, "512 Б"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(size_text(c.language, c.bytes), c.shown) << c.bytes;
    }
}

}  // namespace
