#include "backup_set_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <system_error>

#include "backup_sets.h"

namespace library_cleaner {

namespace fs = std::filesystem;

namespace {

struct NameForm {
    std::string_view prefix;
    std::string_view suffix;
};
// Every file a cleanup writes into its set.
// The last is the mark of a cleanup that has not committed, which goes with its set.
constexpr std::array<NameForm, 5> kSetFiles = {{{"tracks-before-cleanup-", ".db"},
                                                {"orphaned-entries-", ".json"},
                                                {"deleted-rows-", ".sql"},
                                                {"deleted-rows-", ".rows"},
                                                {"unfinished-cleanup-", ".txt"}}};

// The size of `path` when it is a regular file itself, not a link or anything else.
std::optional<std::uintmax_t> regular_file_size(const fs::path& path) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    const DWORD not_plain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    if ((data.dwFileAttributes & not_plain) != 0) return std::nullopt;
    return (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
#else
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::uintmax_t>(status.st_size);
#endif
}

// Removes the directory entry itself; a link put there since it was looked at goes, never what
// it points to.
void remove_entry(const fs::path& path) {
#ifdef _WIN32
    if (!DeleteFileW(path.c_str())) {
        throw fs::filesystem_error(
            "Cannot delete the file", path,
            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
#else
    if (::unlink(path.c_str()) != 0) {
        throw fs::filesystem_error("Cannot delete the file", path,
                                   std::error_code(errno, std::generic_category()));
    }
#endif
}

}  // namespace

std::vector<BackupSetFile> backup_set_files(const fs::path& folder, std::string_view stamp) {
    std::vector<BackupSetFile> files;
    // Only a well-formed stamp names files, so nothing outside the set can be named through it.
    if (!valid_stamp(stamp)) return files;
    for (const NameForm& form : kSetFiles) {
        fs::path path =
            folder / (std::string(form.prefix) + std::string(stamp) + std::string(form.suffix));
        if (const std::optional<std::uintmax_t> size = regular_file_size(path)) {
            files.push_back({std::move(path), *size});
        }
    }
    return files;
}

std::uintmax_t backup_set_size(const fs::path& folder, std::string_view stamp) {
    std::uintmax_t size = 0;
    for (const BackupSetFile& file : backup_set_files(folder, stamp)) size += file.size;
    return size;
}

std::vector<BackupSetFile> delete_backup_set(const fs::path& folder, std::string_view stamp) {
    std::vector<BackupSetFile> files = backup_set_files(folder, stamp);
    for (const BackupSetFile& file : files) remove_entry(file.path);
    return files;
}

std::optional<std::string> stamp_of_set_file(const fs::path& file) {
    const std::u8string name = file.filename().u8string();
    const std::string text(name.begin(), name.end());
    for (const NameForm& form : kSetFiles) {
        if (!text.starts_with(form.prefix) || !text.ends_with(form.suffix)) continue;
        const std::string stamp =
            text.substr(form.prefix.size(), text.size() - form.prefix.size() - form.suffix.size());
        if (valid_stamp(stamp)) return stamp;
    }
    return std::nullopt;
}

}  // namespace library_cleaner
