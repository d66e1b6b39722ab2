// Headless runs of the scan and the cleanup, for benchmarks and smoke tests.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library_cleaner/backup_sets.h"
#include "library_cleaner/cleaner.h"
#include "library_cleaner/mysql_database.h"
#include "library_cleaner/restore.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"

namespace {

using namespace library_cleaner;

// Printed to standard error when the mode and the number of arguments match none of these forms;
// bracketed operands may be left out. The program name is not among `args`, so `args[0]` is the
// mode.
constexpr std::string_view kUsage =
    "usage: cleaner-driver scan PATH\n"
    "       cleaner-driver clean PATH BACKUP_DIR\n"
    "       cleaner-driver scan-mysql HOST PORT DATABASE USER\n"
    "       cleaner-driver clean-mysql HOST PORT DATABASE USER BACKUP_DIR\n"
    "       cleaner-driver restore DATABASE STAMP [BACKUP_DIR]\n"
    "       cleaner-driver restore-mysql HOST PORT DATABASE USER STAMP [BACKUP_DIR]\n"
    "       cleaner-driver list [BACKUP_DIR]\n"
    "The MySQL password is read from the environment variable MYSQL_PWD.\n";

// One line of name=value pairs, shared by the scan and the cleanup output so both read alike.
std::string summary(const ScanResult& scan) {
    return "libraries=" + std::to_string(scan.library_count()) +
           " tracks=" + scan.tracks_count.str() + " orphans=" + std::to_string(scan.orphan_count());
}

// Arguments are UTF-8 on every platform; on Windows the narrow path form would be the ANSI code
// page.
std::filesystem::path path_argument(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Expects `args` laid out as mode, HOST, PORT, DATABASE, USER. `scan-mysql`, `clean-mysql` and
// `restore-mysql` all keep these four at positions 1 to 4. An unset MYSQL_PWD connects with an
// empty password.
std::unique_ptr<Database> mysql(const std::vector<std::string>& args) {
    const char* password = std::getenv("MYSQL_PWD");
    return std::make_unique<MySQLDatabase>(args[1], to_integer(args[2], "Port"), args[3], args[4],
                                           password == nullptr ? "" : password);
}

// Returns 0 after any finished mode and 2 on a usage error. Exceptions pass up to `run_guarded`.
int run(const std::vector<std::string>& args) {
    const std::string mode = args.empty() ? "" : args[0];
    // `list` takes at most one folder. With more arguments it falls through to the usage text,
    // since no later branch accepts `list`.
    if (mode == "list" && args.size() <= 2) {
        const std::vector<BackupSetSummary> sets =
            list_backup_sets(args.size() == 2 ? std::filesystem::absolute(path_argument(args[1]))
                                              : default_backup_directory());
        for (const BackupSetSummary& set : sets) {
            std::cout << set.stamp << " entries=" << set.entries.str()
                      << " libraries=" << set.libraries.size()
                      << " origin=" << (set.origin ? set.origin->identity : "unknown") << '\n';
        }
        return 0;
    }
    std::unique_ptr<Database> database;
    bool cleanup = mode == "clean" || mode == "clean-mysql";
    const bool restore = mode == "restore" || mode == "restore-mysql";
    // Where the stamp of a restore stands; the backup folder may follow it.
    std::size_t stamp = 0;
    if ((mode == "scan" && args.size() == 2) || (mode == "clean" && args.size() == 3)) {
        // Opened read-only for a scan, since `cleanup` is false there, and writable for a cleanup.
        database = std::make_unique<SQLiteDatabase>(path_argument(args[1]), !cleanup);
    } else if ((mode == "scan-mysql" && args.size() == 5) ||
               (mode == "clean-mysql" && args.size() == 6)) {
        database = mysql(args);
    } else if (mode == "restore" && (args.size() == 3 || args.size() == 4)) {
        database = std::make_unique<SQLiteDatabase>(path_argument(args[1]), false);
        stamp = 2;
    } else if (mode == "restore-mysql" && (args.size() == 6 || args.size() == 7)) {
        database = mysql(args);
        stamp = 5;
    } else {
        std::cerr << kUsage;
        return 2;
    }
    // The scope lives until `run` returns, so it spans whichever of the three actions follows.
    DatabaseScope scope(*database);
    if (restore) {
        // For example, `restore` with four arguments has 4 > 3, so `args[3]` is the folder. With
        // three arguments the default backup directory is used.
        const std::filesystem::path folder =
            args.size() > stamp + 1 ? std::filesystem::absolute(path_argument(args[stamp + 1]))
                                    : default_backup_directory();
        const RestoreResult result = restore_backup_set(*database, folder, args[stamp]);
        std::cout << "restored=" << result.restored.str() << " kept=" << result.kept.str() << '\n';
        return 0;
    }
    if (!cleanup) {
        std::cout << summary(scan_libraries(*database)) << '\n';
        return 0;
    }
    // A folder given on the command line is taken from the current folder, as shells do.
    CleanupResult result =
        clean_orphaned_entries(*database, std::filesystem::absolute(path_argument(args.back())));
    std::cout << summary(result.scan) << " deleted=" << result.deleted.str()
              << " files=" << result.backup_files.size() << '\n';
    return 0;
}

// Any std::exception becomes its message on standard error and exit code 1. Other thrown types are
// not caught here.
int run_guarded(const std::vector<std::string>& args) {
    try {
        return run(args);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}

}  // namespace

#ifdef _WIN32
// The arguments as the system holds them, UTF-16, so that any folder name arrives whole.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        // Each wide argument is turned into UTF-8 through `path`, so `run` sees the same byte form
        // as on other platforms.
        const std::u8string utf8 = std::filesystem::path(argv[i]).u8string();
        args.emplace_back(utf8.begin(), utf8.end());
    }
    return run_guarded(args);
}
#else
int main(int argc, char** argv) {
    // Skips `argv[0]`, the program name, so `args[0]` is the mode.
    return run_guarded(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
