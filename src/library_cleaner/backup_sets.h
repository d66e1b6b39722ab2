#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models.h"

namespace library_cleaner {

// Which database a backup set was made from; recorded in the set when it is written.
struct DatabaseOrigin {
    std::string engine;    // "sqlite" or "mysql"
    std::string identity;  // what sets are matched by (SQLite: the database file as opened,
                           // absolute; MySQL: the server as it identifies itself, and the database)
    std::string shown;     // how a box names the database to a person (UTF-8)
    bool same_database(const DatabaseOrigin& other) const;  // engine and identity

    bool operator==(const DatabaseOrigin&) const = default;
};

struct BackupSetSummary {
    std::string stamp;                     // "YYYYmmdd-HHMMSS-ffffff", local time of the cleanup
    std::filesystem::path folder;          // where the set lies
    Integer entries = 0;                   // entries the cleanup removed (as listed in the set)
    std::vector<std::string> libraries;    // trimmed library names, scan order
    std::optional<DatabaseOrigin> origin;  // nothing for sets written before the record
    std::uintmax_t size = 0;               // bytes the set's files take
};

// Every backup set in `folder`, newest first; reads only what a list needs. A folder that does
// not exist gives an empty list.
std::vector<BackupSetSummary> list_backup_sets(const std::filesystem::path& folder);

// Whether `stamp` has the form "YYYYmmdd-HHMMSS-ffffff" (digits only), so that it can name files.
bool valid_stamp(std::string_view stamp);

}  // namespace library_cleaner
