#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "backup_set.h"
#include "database.h"
#include "models.h"
#include "progress.h"

namespace library_cleaner {

struct CleanupResult {
    ScanResult scan;
    Integer deleted;
    std::vector<std::filesystem::path> backup_files;
};

// Fresh scan, backup set (in `backup_folder`, else in default_backup_directory()), then one
// guarded DELETE per orphaned entry in one transaction. `progress` hears of each phase and,
// within the scan and the deletions, of each library.
CleanupResult clean_orphaned_entries(Database& database,
                                     const std::optional<std::filesystem::path>& backup_folder = {},
                                     const ProgressCallback& progress = {});

}  // namespace library_cleaner
