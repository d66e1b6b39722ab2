#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library_cleaner/backup_sets.h"

namespace library_cleaner::cli {

// When the cleanup of the set `stamp` ran, local time, in the catalogue's form of the language.
std::string set_time(std::string_view stamp, std::string_view language);

// The sets as a table: stamp (what --set takes), time, entries, size and libraries, newest
// first.
std::string backup_list_table(const std::vector<BackupSetSummary>& sets, std::string_view language);

// The sets as a JSON array, newest first: stamp, created_at (local time, ISO 8601 without an
// offset, which the stamp does not hold), entries, size (bytes), libraries, folder and database.
std::string backup_list_json(const std::vector<BackupSetSummary>& sets);

}  // namespace library_cleaner::cli
