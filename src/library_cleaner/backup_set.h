#pragma once

#include <filesystem>
#include <future>
#include <string_view>
#include <vector>

#include "database.h"
#include "models.h"
#include "progress.h"

namespace library_cleaner {

// "Sonavelt Library Cleaner/backups" under LOCALAPPDATA, or under the home folder.
std::filesystem::path default_backup_directory();

// A written backup set, being put on the disk by threads of its own meanwhile.
struct BackupSet {
    // The files created: the copy (where the connection makes one), the report, the restore file
    // and the record.
    std::vector<std::filesystem::path> files;
    // Returns once every file and the folder's entries are on the disk; throws what kept one
    // from it. Destruction waits as well.
    void wait_durable();

    std::vector<std::future<void>> syncing;
};

// Writes the backup set of `scan` under `stamp` into `folder`. Never replaces an existing file.
// `progress` hears when the copy and the report begin.
BackupSet create_backup(Database& database, const ScanResult& scan,
                        const std::filesystem::path& folder, std::string_view stamp,
                        const ProgressCallback& progress = {});

// The files of a backup set that its rows go into.
struct BackupFiles {
    std::filesystem::path report;
    std::filesystem::path restore;
    std::filesystem::path record;
};

// Entries of one library whose rows are read and written at a time.
constexpr std::size_t kBackupPartEntries = 10000;

// Writes the report, the restore file and the record of `scan` as they are made, reading the rows
// of at most `part_entries` entries of a table keyed on id at a time (a table without such a key
// in one); they are not yet synced. What create_backup writes, with its clock and origin given.
void write_backup_files(Database& database, const ScanResult& scan, const DatabaseOrigin& origin,
                        std::string_view created_at, const BackupFiles& files,
                        std::size_t part_entries = kBackupPartEntries);

}  // namespace library_cleaner
