#pragma once

#include "database.h"
#include "models.h"
#include "progress.h"

namespace library_cleaner {

// Finds every library's orphaned entries; only reads, and never opens or closes `database`.
// `progress` hears of each library scanned.
ScanResult scan_libraries(Database& database, const ProgressCallback& progress = {});

}  // namespace library_cleaner
