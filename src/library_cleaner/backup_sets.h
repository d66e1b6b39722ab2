#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models.h"
#include "regular_file_reader.h"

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
    // Whether the cleanup that wrote the set committed; false while the mark of an unfinished
    // cleanup lies beside it. Sets written before the mark count as committed.
    bool committed = true;
    std::uintmax_t size = 0;  // bytes the set's files take
};

// A file named like a set's file that the list passed over, and why.
struct SkippedBackupFile {
    std::filesystem::path file;
    UnreadReason reason;

    bool operator==(const SkippedBackupFile&) const = default;
};

// The catalogue's key for why a file was passed over.
std::string_view skipped_reason_key(UnreadReason reason);

// The mark that lies beside a set from before its first file until its cleanup has committed.
std::filesystem::path unfinished_cleanup_path(const std::filesystem::path& folder,
                                              std::string_view stamp);

// Every file in `folder` named with `stamp`, of whatever set or part of one.
std::vector<std::filesystem::path> files_with_stamp(const std::filesystem::path& folder,
                                                    std::string_view stamp);

// Takes `stamp` for a new set in `folder` by making its unfinished mark, and returns true; returns
// false, making nothing, where a file already bears the stamp (two cleanups in one microsecond, a
// clock set back). A mark another cleanup made first fails to be made new: what that cleanup
// wrote is never this one's to remove.
bool claim_backup_stamp(const std::filesystem::path& folder, std::string_view stamp);

// Every backup set in `folder`, newest first; reads only what a list needs. A folder that does
// not exist gives an empty list. A file that cannot be read is passed over, and put in
// `skipped` when given; the sets beside it are listed all the same.
std::vector<BackupSetSummary> list_backup_sets(const std::filesystem::path& folder,
                                               std::vector<SkippedBackupFile>* skipped = nullptr);

// Whether `stamp` has the form "YYYYmmdd-HHMMSS-ffffff" (digits only), so that it can name files.
bool valid_stamp(std::string_view stamp);

}  // namespace library_cleaner
