#include "backup_set.h"

#include <cstdlib>

#include "backup_record.h"
#include "private_files.h"
#include "report.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace library_cleaner {

namespace fs = std::filesystem;

namespace {

// A folder named by an environment variable; empty when it is unset.
fs::path environment_path(const char* name) {
#ifdef _WIN32
    // The narrow environment is in the ANSI code page, which cannot hold every user's name.
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide.c_str());
    return value == nullptr ? fs::path() : fs::path(value);
#else
    const char* value = std::getenv(name);
    return value == nullptr ? fs::path() : fs::path(value);
#endif
}

fs::path home_directory() {
#ifdef _WIN32
    return environment_path("USERPROFILE");
#else
    std::string home = environment_path("HOME").native();
    if (home.empty()) {
        if (const passwd* entry = getpwuid(getuid());
            entry != nullptr && entry->pw_dir != nullptr) {
            home = entry->pw_dir;
        }
    }
    return fs::path(home);
#endif
}

}  // namespace

fs::path default_backup_directory() {
    fs::path local = environment_path("LOCALAPPDATA");
    fs::path root = local.empty() ? home_directory() : local;
    return root / "Sonavelt Library Cleaner" / "backups";
}

std::vector<fs::path> create_backup(Database& database, const ScanResult& scan,
                                    const fs::path& folder, std::string_view stamp,
                                    const ProgressCallback& progress) {
    create_private_directories(folder);
    std::vector<fs::path> files;
    if (progress) progress({ProgressPhase::copy, 0, 1});
    fs::path copy = folder / ("tracks-before-cleanup-" + std::string(stamp) + ".db");
    if (database.write_copy(copy)) files.push_back(std::move(copy));
    if (progress) progress({ProgressPhase::report, 0, 1});
    fs::path report = folder / ("orphaned-entries-" + std::string(stamp) + ".json");
    write_new_file(report, report_text(scan, iso_local_time(std::chrono::system_clock::now()),
                                       native_line_ending()));
    files.push_back(std::move(report));
    // Every column of the rows about to go, which the report and, for MySQL, nothing else holds.
    const DeletedRows rows = database.deleted_rows(scan);
    fs::path restore = folder / ("deleted-rows-" + std::string(stamp) + ".sql");
    write_new_file(restore, database.restore_script(rows));
    files.push_back(std::move(restore));
    // The same rows typed, with the database they came from: what the program puts back from.
    fs::path record = backup_record_path(folder, stamp);
    write_new_file(record, backup_record_text(database.origin(), scan, rows));
    files.push_back(std::move(record));
    sync_folder(folder);
    return files;
}

}  // namespace library_cleaner
