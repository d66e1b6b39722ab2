#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup_sets.h"
#include "deleted_rows.h"
#include "models.h"

namespace library_cleaner {

// The backup set's typed record of the deleted rows, "deleted-rows-<stamp>.rows": what the
// program puts back from. Values are typed and length-counted, so no text in it is ever read as
// SQL; its last line holds its length and CRC-32, so a change or a cut is seen before any use.
// Lines, each a keyword and values after single spaces:
//   Sonavelt Library Cleaner backup set 1
//   origin T<engine> T<identity> T<shown>
//   entries I<n>                  entries the cleanup removed
//   library T<name>               one per library, scan order (the head ends here)
//   table T<name> I<columns> I<rows>
//   column T<name> I<flags>       1 written, 2 decimal, 4 enumeration
//   row <value>...                N null, I<digits>, R<16 hex digits of the bits>, T/B text/bytes
//   end I<bytes before this line> I<CRC-32 of them>
// where T and B are followed by the byte count, a colon and the bytes themselves.
std::filesystem::path backup_record_path(const std::filesystem::path& folder,
                                         std::string_view stamp);

std::string backup_record_text(const DatabaseOrigin& origin, const ScanResult& scan,
                               const DeletedRows& rows);

struct BackupRecord {
    std::optional<DatabaseOrigin> origin;
    Integer entries = 0;
    std::vector<std::string> libraries;
    DeletedRows tables;
};

// The whole record, checked; throws DatabaseError for a file this program did not write, or
// one changed or cut short.
BackupRecord read_backup_record(std::string_view text);

// The head of the record (origin, entries, libraries) from the start of a file of `file_size`
// bytes; nothing when `prefix` ends before the head does and more is to be read. Throws
// UnreadableFile (not_written_here, changed) for a file whose head is no such head.
std::optional<BackupRecord> read_backup_record_head(std::string_view prefix,
                                                    std::uintmax_t file_size);

}  // namespace library_cleaner
