#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "database.h"
#include "models.h"
#include "progress.h"

namespace library_cleaner {

// "Sonavelt Library Cleaner/backups" under LOCALAPPDATA, or under the home folder.
std::filesystem::path default_backup_directory();

// Writes the backup set of `scan` under `stamp` into `folder` and returns the files created: the
// copy (where the connection makes one), the report and the restore file, which comes last.
// Never replaces an existing file. `progress` hears when the copy and the report begin.
std::vector<std::filesystem::path> create_backup(Database& database, const ScanResult& scan,
                                                 const std::filesystem::path& folder,
                                                 std::string_view stamp,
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
// of at most `part_entries` entries at a time (more where an id has several rows), and syncs
// them. What create_backup writes, with its clock and origin given.
void write_backup_files(Database& database, const ScanResult& scan, const DatabaseOrigin& origin,
                        std::string_view created_at, const BackupFiles& files,
                        std::size_t part_entries = kBackupPartEntries);

}  // namespace library_cleaner
