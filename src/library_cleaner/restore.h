#pragma once

#include <filesystem>
#include <string_view>

#include "database.h"
#include "models.h"
#include "progress.h"

namespace library_cleaner {

struct RestoreResult {
    Integer restored = 0;  // rows put back
    Integer kept = 0;      // rows left alone because they are there already
};

// Puts every row of the set back into `database` (connected, writable) in one transaction:
// committed at the end, rolled back whole on the first failure ("Restore was rolled back: " +
// the failure's message). Refuses (DatabaseError, nothing changed) a set this program did not
// write, or one changed or cut short. Never touches tracks2 or libraries. The caller decides
// whether a set of another database may be restored; this function does not ask.
RestoreResult restore_backup_set(Database& database, const std::filesystem::path& folder,
                                 std::string_view stamp, const ProgressCallback& progress = {});

}  // namespace library_cleaner
