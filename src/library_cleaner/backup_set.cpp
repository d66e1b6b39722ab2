#include "backup_set.h"

#include <algorithm>
#include <cstdlib>
#include <span>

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

// The library's entries in parts of about `size`: an id's entries, which the scan lists one after
// the other, all in one part, so that each part's read finds all of that id's rows.
std::vector<std::span<const OrphanedTrack>> parts_of(const std::vector<OrphanedTrack>& entries,
                                                     std::size_t size) {
    std::vector<std::span<const OrphanedTrack>> parts;
    for (std::size_t begin = 0; begin < entries.size();) {
        std::size_t end = std::min(entries.size(), begin + size);
        while (end < entries.size() && entries[end].row_id == entries[end - 1].row_id) ++end;
        parts.emplace_back(entries.data() + begin, end - begin);
        begin = end;
    }
    return parts;
}

}  // namespace

fs::path default_backup_directory() {
    fs::path local = environment_path("LOCALAPPDATA");
    fs::path root = local.empty() ? home_directory() : local;
    return root / "Sonavelt Library Cleaner" / "backups";
}

void BackupSet::wait_durable() {
    // Every thread ends before the first failure is thrown.
    std::exception_ptr failure;
    for (std::future<void>& synced : syncing) {
        try {
            synced.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    syncing.clear();
    if (failure) std::rethrow_exception(failure);
}

BackupSet create_backup(Database& database, const ScanResult& scan, const fs::path& folder,
                        std::string_view stamp, const ProgressCallback& progress) {
    create_private_directories(folder);
    BackupSet set;
    if (progress) progress({ProgressPhase::copy, 0, 1});
    fs::path copy = folder / ("tracks-before-cleanup-" + std::string(stamp) + ".db");
    if (database.write_copy(copy)) {
        set.files.push_back(copy);
        // The copy goes to the disk while the rest is written.
        set.syncing.push_back(std::async(std::launch::async, [copy] { sync_file_at(copy); }));
    }
    if (progress) progress({ProgressPhase::report, 0, 1});
    const std::string name(stamp);
    const BackupFiles written{folder / ("orphaned-entries-" + name + ".json"),
                              folder / ("deleted-rows-" + name + ".sql"),
                              backup_record_path(folder, stamp)};
    write_backup_files(database, scan, database.origin(),
                       iso_local_time(std::chrono::system_clock::now()), written);
    set.files.insert(set.files.end(), {written.report, written.restore, written.record});
    set.syncing.push_back(std::async(std::launch::async, [written, folder] {
        for (const fs::path& file : {written.report, written.restore, written.record}) {
            sync_file_at(file);
        }
        sync_folder(folder);
    }));
    return set;
}

void write_backup_files(Database& database, const ScanResult& scan, const DatabaseOrigin& origin,
                        std::string_view created_at, const BackupFiles& files,
                        std::size_t part_entries) {
    {
        NewFileWriter report(files.report);
        write_report(report, scan, created_at, native_line_ending());
        report.finish();
    }
    // The rows of the entries about to go, every column: for MySQL nothing else holds them. The
    // restore file puts them back with the engine's own client, the record typed with the
    // database they came from, which is what the program puts back from.
    NewFileWriter restore(files.restore);
    NewFileWriter record(files.record);
    PieceBuffer script(restore);
    script.text() = database.restore_script_head();
    BackupRecordWriter typed(record, origin, scan);
    const std::unique_ptr<DeletedRowsReader> reader = database.deleted_rows(scan);
    for (const LibraryResult& library : scan.libraries) {
        if (library.orphaned.empty()) continue;
        DeletedTable table = reader->table(library);
        // Parts where the table holds each id once: their rows then come in the order of the ids,
        // as one statement for the whole library gave them. A table without such a key gives its
        // rows in its own order, which only one statement keeps, and would be scanned whole for
        // each part: it is read in one.
        const std::vector<std::span<const OrphanedTrack>> parts =
            parts_of(library.orphaned, table.id_unique ? part_entries : library.orphaned.size());
        // The record gives a table's number of rows before them: a library of several parts is
        // read twice rather than held.
        std::size_t rows = 0;
        if (parts.size() == 1) {
            table.rows = reader->rows(table, parts.front());
            rows = table.rows.size();
        } else {
            for (const auto& part : parts) rows += reader->rows(table, part).size();
        }
        typed.table(table, rows);
        std::size_t written = 0;
        for (const auto& part : parts) {
            if (parts.size() > 1) table.rows = reader->rows(table, part);
            for (const Row& row : table.rows) typed.row(row);
            database.append_restore_script(script.text(), table);
            script.item_done();
            written += table.rows.size();
        }
        if (written != rows) {
            throw DatabaseError("The rows of " + table.table + " changed while they were read");
        }
    }
    reader->finish();
    script.text() += "COMMIT;\n";
    script.flush();
    typed.finish();
    restore.finish();
    record.finish();
}

}  // namespace library_cleaner
