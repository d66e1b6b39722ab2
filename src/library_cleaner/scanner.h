#pragma once

#include "database.h"
#include "models.h"

namespace library_cleaner {

// Finds every library's orphaned entries; only reads, and never opens or closes `database`.
ScanResult scan_libraries(Database& database);

}  // namespace library_cleaner
