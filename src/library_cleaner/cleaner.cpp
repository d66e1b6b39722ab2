#include "cleaner.h"

#include <algorithm>

#include "backup_sets.h"
#include "failure_text.h"
#include "private_files.h"
#include "report.h"
#include "scanner.h"

namespace library_cleaner {

namespace fs = std::filesystem;

// Deletions go to the connection in parts of at most this many entries, so that progress moves
// within a large library too. Equal to MySQLDatabase::kDefaultBatchRows: a part then fills one
// batch of a bulk-executing connection, where a larger one would leave a short batch behind.
constexpr std::size_t kDeletionPart = 4000;

namespace {

std::string shown_path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Removes every file of the set `stamp` in `folder`, whatever part of it was written; the stamp
// is this cleanup's own, claimed before its first file.
void remove_backup_set(const fs::path& folder, std::string_view stamp) noexcept {
    try {
        for (const fs::path& file : files_with_stamp(folder, stamp)) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        sync_folder(folder);
    } catch (const std::exception&) {
        // Files that stay behind are shown as a cleanup that did not finish, which is true.
    }
}

// A stamp of this cleanup's own in `folder`, claimed by its unfinished mark.
std::string claimed_stamp(const fs::path& folder) {
    create_private_directories(folder);
    try {
        // The clock moves on by a microsecond at least between two tries.
        for (int tries = 0; tries < 100; ++tries) {
            std::string stamp = _timestamp();
            if (claim_backup_stamp(folder, stamp)) return stamp;
        }
    } catch (const DatabaseError&) {
        throw;
    } catch (const std::exception& error) {
        throw DatabaseError(
            "Could not write the backup set in " + shown_path(folder) + ": " + error.what(),
            std::current_exception());
    }
    throw DatabaseError("Could not write the backup set in " + shown_path(folder) +
                        ": every new stamp was taken by another backup set");
}

// The backup set of `scan` under its claimed `stamp`, marked as unfinished until the cleanup has
// committed; a set that could not be written whole is removed again.
BackupSet write_backup_set(Database& database, const ScanResult& scan, const fs::path& folder,
                           const std::string& stamp, const ProgressCallback& progress) {
    try {
        return create_backup(database, scan, folder, stamp, progress);
    } catch (const DatabaseError&) {
        remove_backup_set(folder, stamp);
        throw;
    } catch (const std::exception& error) {
        remove_backup_set(folder, stamp);
        throw DatabaseError(
            "Could not write the backup set in " + shown_path(folder) + ": " + error.what(),
            std::current_exception());
    }
}

}  // namespace

CleanupResult clean_orphaned_entries(Database& database,
                                     const std::optional<fs::path>& backup_folder,
                                     const ProgressCallback& progress) {
    // From the fresh scan to the commit no other connection may change a row: the backup set
    // then holds exactly the rows deleted. Another cleanup waits here, then scans what this one
    // left.
    database.begin_write_transaction();
    CleanupResult result;
    // The entries as they are under the lock, which the set holds and the deletions remove: the
    // scan itself, unless holding them meant reading them again (a copy of the scan would double
    // the cleanup's memory).
    std::optional<ScanResult> reread;
    const ScanResult* held = &result.scan;
    fs::path folder;
    std::string stamp;
    std::vector<Database::TableEngine> without_rollback;
    BackupSet backup;
    try {
        result.scan = scan_libraries(database, progress);
        if (result.scan.orphan_count() != 0) {
            reread = database.hold_orphaned_entries(result.scan);
            if (reread) held = &*reread;
        }
        if (held->orphan_count() == 0) {
            database.rollback();
            return result;
        }
        folder = backup_folder.value_or(default_backup_directory());
        // A relative folder would put the backup set wherever the program happens to run.
        if (!folder.is_absolute()) {
            throw DatabaseError("The backup folder is not an absolute path: \"" +
                                shown_path(folder) +
                                "\". Set LOCALAPPDATA or the home folder to an absolute path.");
        }
        std::vector<std::string> tables;
        for (const LibraryResult& library : held->libraries) {
            if (!library.orphaned.empty()) tables.push_back(library.table_name);
        }
        // The engine would delete through a view, but nothing can put the rows back into one.
        const std::vector<std::string> views = database.views_among(tables);
        if (!views.empty()) {
            const auto library = std::find_if(
                held->libraries.begin(), held->libraries.end(),
                [&](const LibraryResult& found) { return found.table_name == views.front(); });
            throw DatabaseError("The library \"" + library->library_name + "\" is kept in " +
                                views.front() +
                                ", which is a view, not a table: its entries could not be put "
                                "back from a backup set, so nothing was cleaned.");
        }
        // Known before anything is deleted, so that a failure can say truly what it left behind.
        without_rollback = database.tables_without_rollback(tables);
        stamp = claimed_stamp(folder);
        backup = write_backup_set(database, *held, folder, stamp, progress);
        result.backup_files = backup.files;
    } catch (...) {
        // Nothing is deleted yet; the locks end here rather than with the connection.
        try {
            database.rollback();
        } catch (const std::exception&) {
            // The failure that ended the cleanup is the one to report.
        }
        throw;
    }

    std::exception_ptr failure;
    bool committed = false;
    std::vector<std::string> started;
    try {
        const std::string marker(database.placeholder());
        const std::size_t total = held->orphan_count();
        // A deletion from a table that cannot roll back is final at once: none runs before the
        // set that holds its rows is on the disk.
        if (!without_rollback.empty()) backup.wait_durable();
        std::size_t done = 0;
        if (progress) progress({ProgressPhase::deletions, 0, total});
        for (const LibraryResult& library : held->libraries) {
            if (library.orphaned.empty()) continue;
            const std::string sql =
                "DELETE FROM " + database.quote(library.table_name) + " WHERE id=" + marker +
                " AND track_id=" + marker +
                " AND NOT EXISTS (SELECT 1 FROM tracks2 WHERE track_id=" + marker + ")";
            const std::vector<OrphanedTrack>& entries = library.orphaned;
            started.push_back(library.table_name);
            for (std::size_t begin = 0; begin < entries.size(); begin += kDeletionPart) {
                const std::size_t end = std::min(entries.size(), begin + kDeletionPart);
                std::vector<Params> rows;
                rows.reserve(end - begin);
                for (std::size_t i = begin; i < end; ++i) {
                    rows.push_back({entries[i].row_id, entries[i].track_id, entries[i].track_id});
                }
                result.deleted += database.execute_many(sql, rows);
                done += end - begin;
                if (progress) progress({ProgressPhase::deletions, done, total});
            }
        }
        // Every entry's track came back: a set would claim entries that nothing removed.
        if (result.deleted == 0) {
            database.rollback();
            // Its files are let go before they are removed; a failed sync no longer matters.
            try {
                backup.wait_durable();
            } catch (const std::exception&) {
            }
            remove_backup_set(folder, stamp);
            result.backup_files.clear();
            return result;
        }
        if (progress) progress({ProgressPhase::commit, 0, 1});
        // The deletions ran while the set went to the disk; they take effect only once it is
        // there.
        backup.wait_durable();
        database.commit();
        committed = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (committed) {
        // Removing the mark cannot undo the commit: where it fails, the set stays listed as
        // unfinished, which a restore of it harms nothing by.
        std::error_code ignored;
        fs::remove(unfinished_cleanup_path(folder, stamp), ignored);
        try {
            sync_folder(folder);
        } catch (const std::exception&) {
            // The entries are deleted; the mark's removal lasts at the next write of the folder.
        }
        return result;
    }
    // A rollback that fails throws its own error in place of `failure`: the transaction's state is
    // then unknown, which the user must hear before anything else.
    database.rollback();
    const std::string kept = tables_keeping_changes(without_rollback, started);
    if (kept.empty()) {
        throw DatabaseError("Cleanup was rolled back: " + error_text(failure), failure);
    }
    // Named by the restore file, which the engine's own client replays without this program.
    const auto script =
        std::find_if(result.backup_files.begin(), result.backup_files.end(),
                     [](const fs::path& file) { return file.extension() == ".sql"; });
    throw DatabaseError("Cleanup failed: " + error_text(failure) +
                            ". It was rolled back except in " + kept +
                            ", whose storage engine cannot undo changes: the entries deleted there "
                            "before the failure stay deleted. The backup set holds them; \"" +
                            shown_path(*script) + "\" puts them back.",
                        failure);
}

}  // namespace library_cleaner
