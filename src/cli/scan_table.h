#pragma once

#include <string>
#include <string_view>

#include "library_cleaner/models.h"

namespace library_cleaner::cli {

// The scan as text: a line per library (id, name, entries, orphaned) aligned as a table, with
// each orphaned entry (track id, file name) under its library when `entries`, then the
// catalogue's `finished` line.
std::string scan_table(const ScanResult& scan, std::string_view language, bool entries);

}  // namespace library_cleaner::cli
