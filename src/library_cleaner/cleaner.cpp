#include "cleaner.h"

#include <algorithm>

#include "failure_text.h"
#include "report.h"
#include "scanner.h"

namespace library_cleaner {

namespace fs = std::filesystem;

// Deletions go to the connection in parts of at most this many entries, so that progress moves
// within a large library too. Equal to MySQLDatabase::kDefaultBatchRows: a part then fills one
// batch of a bulk-executing connection, where a larger one would leave a short batch behind.
constexpr std::size_t kDeletionPart = 4000;

CleanupResult clean_orphaned_entries(Database& database,
                                     const std::optional<fs::path>& backup_folder,
                                     const ProgressCallback& progress) {
    // From the fresh scan to the commit no other connection may change a row: the backup set
    // then holds exactly the rows deleted.
    database.begin_write_transaction();
    CleanupResult result{scan_libraries(database, progress), 0, {}};
    if (result.scan.orphan_count() == 0) {
        database.rollback();
        return result;
    }
    const fs::path folder = backup_folder.value_or(default_backup_directory());
    // A relative folder would put the backup set wherever the program happens to run.
    if (!folder.is_absolute()) {
        const std::u8string shown = folder.u8string();
        throw DatabaseError("The backup folder is not an absolute path: \"" +
                            std::string(shown.begin(), shown.end()) +
                            "\". Set LOCALAPPDATA or the home folder to an absolute path.");
    }
    // Known before anything is deleted, so that a failure can say truly what it left behind.
    std::vector<std::string> tables;
    for (const LibraryResult& library : result.scan.libraries) {
        if (!library.orphaned.empty()) tables.push_back(library.table_name);
    }
    const std::vector<Database::TableEngine> without_rollback =
        database.tables_without_rollback(tables);
    BackupSet backup = create_backup(database, result.scan, folder, _timestamp(), progress);
    result.backup_files = backup.files;

    std::exception_ptr failure;
    std::vector<std::string> started;
    try {
        const std::string marker(database.placeholder());
        const std::size_t total = result.scan.orphan_count();
        std::size_t done = 0;
        if (progress) progress({ProgressPhase::deletions, 0, total});
        for (const LibraryResult& library : result.scan.libraries) {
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
        if (progress) progress({ProgressPhase::commit, 0, 1});
        // The deletions ran while the set went to the disk; they take effect only once it is
        // there.
        backup.wait_durable();
        database.commit();
        return result;
    } catch (...) {
        failure = std::current_exception();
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
    const std::u8string shown = script->u8string();
    throw DatabaseError("Cleanup failed: " + error_text(failure) +
                            ". It was rolled back except in " + kept +
                            ", whose storage engine cannot undo changes: the entries deleted there "
                            "before the failure stay deleted. The backup set holds them; \"" +
                            std::string(shown.begin(), shown.end()) + "\" puts them back.",
                        failure);
}

}  // namespace library_cleaner
