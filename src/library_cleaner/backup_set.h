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

}  // namespace library_cleaner
