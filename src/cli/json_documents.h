#pragma once

#include <string>

#include "library_cleaner/cleaner.h"
#include "library_cleaner/models.h"

namespace library_cleaner::cli {

// The scan as one JSON object: the counts and every library in scan order with its orphaned
// entries; whole numbers of any width as JSON numbers, text as UTF-8.
std::string scan_json(const ScanResult& scan);

// {"scan": the fresh scan, "deleted": N, "backup_files": [paths]}.
std::string cleanup_json(const CleanupResult& cleanup);

}  // namespace library_cleaner::cli
