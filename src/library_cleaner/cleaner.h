#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "models.h"
#include "progress.h"

namespace library_cleaner {

// "Sonavelt Library Cleaner/backups" under LOCALAPPDATA, or under the home folder.
std::filesystem::path default_backup_directory();

// Local time as "YYYYmmdd-HHMMSS-ffffff", the stamp both files of a backup set carry.
std::string _timestamp(
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// Local time in ISO 8601 with the UTC offset; no fraction when the microseconds are zero.
std::string iso_local_time(std::chrono::system_clock::time_point when);

// The platform's text line ending, used in the report.
std::string_view native_line_ending();

// The report's exact text form.
std::string report_text(const ScanResult& scan, std::string_view created_at,
                        std::string_view line_ending);

// Writes the backup set into `folder` and returns the files created: the copy (SQLite), the
// report and the restore file. Never replaces an existing file.
std::vector<std::filesystem::path> create_backup(Database& database, const ScanResult& scan,
                                                 const std::filesystem::path& folder);
// The same under a given stamp; `progress` hears when the copy and the report begin.
std::vector<std::filesystem::path> create_backup(Database& database, const ScanResult& scan,
                                                 const std::filesystem::path& folder,
                                                 std::string_view stamp,
                                                 const ProgressCallback& progress = {});

struct CleanupResult {
    ScanResult scan;
    Integer deleted;
    std::vector<std::filesystem::path> backup_files;
};

// Fresh scan, backup set, then one guarded DELETE per orphaned entry in one transaction.
// `progress` hears of each phase and, within the scan and the deletions, of each library.
CleanupResult clean_orphaned_entries(Database& database,
                                     const std::optional<std::filesystem::path>& backup_folder = {},
                                     const ProgressCallback& progress = {});

}  // namespace library_cleaner
