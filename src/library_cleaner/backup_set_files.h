#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace library_cleaner {

struct BackupSetFile {
    std::filesystem::path path;
    std::uintmax_t size = 0;  // bytes
};

// The files of the backup set `stamp` in `folder` that are regular files in the folder itself:
// the copy, the report, the restore file, the record and the mark of an unfinished cleanup, as far
// as they are there. A link, even
// one to a regular file, is no file of the set (lstat on POSIX, reparse points on Windows).
std::vector<BackupSetFile> backup_set_files(const std::filesystem::path& folder,
                                            std::string_view stamp);

// What the set's files take: the sum of their sizes.
std::uintmax_t backup_set_size(const std::filesystem::path& folder, std::string_view stamp);

// Removes the set's files and nothing else, and returns them; a link in a file's place is left
// alone. A file that cannot be removed fails with the file system's error, naming it; files
// removed before it stay removed.
std::vector<BackupSetFile> delete_backup_set(const std::filesystem::path& folder,
                                             std::string_view stamp);

// The stamp a file of a backup set is named with, as "YYYYmmdd-HHMMSS-ffffff".
std::optional<std::string> stamp_of_set_file(const std::filesystem::path& file);

}  // namespace library_cleaner
