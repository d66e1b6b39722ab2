#include <algorithm>
#include <set>
#include <utility>

#include "deleted_rows.h"
#include "mysql_client.h"
#include "mysql_database.h"

namespace library_cleaner {

namespace {

// One name per database on the server, within the 64 characters MySQL allows a lock's name.
constexpr const char* kLockName =
    "CONCAT('sonavelt-library-cleaner:', MD5(LOWER(COALESCE(DATABASE(), ''))))";
// Entries read back per statement.
constexpr std::size_t kIdsPerRead = 1000;

using Key = std::pair<Integer, Integer>;

// "%s, %s, ...": `count` parameter markers.
std::string markers(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "%s" : ", %s";
    return out;
}

}  // namespace

void MySQLDatabase::begin_write_transaction() {
    handle();
    if (program_lock_) return;
    // Shorter than the client's own wait for an answer, so that the server's "no" arrives.
    const auto wait = std::max<long long>(1, limits_.silence.count() * 4 / 5);
    const Value got =
        fetchall(std::string("SELECT GET_LOCK(") + kLockName + ", %s)", {Integer(wait)})
            .at(0)
            .at(0);
    if (got != Value(Integer(1))) {
        throw DatabaseError(
            "Another cleanup or restore of this database has been running for " +
            std::to_string(wait) +
            " seconds and holds it; nothing was changed. Try again once it has ended.");
    }
    program_lock_ = true;
    // Reads before the lock may have fixed what this transaction sees: a new one sees all that
    // was committed while it waited.
    if (api_->mysql_commit(connection_.get()) != 0) {
        throw EngineError(api_->mysql_errno(connection_.get()),
                          api_->mysql_error(connection_.get()));
    }
}

std::optional<ScanResult> MySQLDatabase::hold_orphaned_entries(const ScanResult& scan) {
    std::vector<std::string> tables;
    for (const LibraryResult& library : scan.libraries) {
        if (!library.orphaned.empty()) tables.push_back(library.table_name);
    }
    // Tables with row locks are held by the locking read of the backup set; the others, which
    // another session could change until the deletions, only by a lock on the whole table.
    if (tables.empty() || tables_locked_ || tables_without_rollback(tables).empty()) {
        return std::nullopt;
    }
    std::string sql = "LOCK TABLES tracks2 READ";
    for (const std::string& table : tables) sql += ", " + quote(table) + " WRITE";
    // This ends the transaction the scan read in: the entries are read again under the lock.
    execute(sql);
    tables_locked_ = true;
    ScanResult held = scan;
    for (LibraryResult& library : held.libraries) {
        std::vector<OrphanedTrack>& entries = library.orphaned;
        if (entries.empty()) continue;
        const std::string table = quote(library.table_name);
        std::set<Key> there;
        std::set<Integer> back;
        for (std::size_t begin = 0; begin < entries.size(); begin += kIdsPerRead) {
            const std::size_t end = std::min(entries.size(), begin + kIdsPerRead);
            Params ids;
            Params tracks;
            for (std::size_t i = begin; i < end; ++i) {
                ids.push_back(entries[i].row_id);
                tracks.push_back(entries[i].track_id);
            }
            for (const Row& row : fetch("SELECT id, track_id FROM " + table + " WHERE id IN (" +
                                            markers(ids.size()) + ")",
                                        ids, true)) {
                if (std::holds_alternative<std::monostate>(row.at(1))) continue;
                there.emplace(whole_number(row.at(0), "Row id"),
                              whole_number(row.at(1), "Track id"));
            }
            for (const Row& row : fetch("SELECT track_id FROM tracks2 WHERE track_id IN (" +
                                            markers(tracks.size()) + ")",
                                        tracks, true)) {
                back.insert(whole_number(row.at(0), "Track id"));
            }
        }
        std::erase_if(entries, [&](const OrphanedTrack& entry) {
            return !there.contains({entry.row_id, entry.track_id}) || back.contains(entry.track_id);
        });
    }
    return held;
}

void MySQLDatabase::release_locks() {
    // Called once the transaction has ended, which a failure here must not seem to undo: the
    // server gives up both locks with the session at the latest.
    try {
        if (tables_locked_) {
            tables_locked_ = false;
            execute("UNLOCK TABLES");
        }
        if (program_lock_) {
            program_lock_ = false;
            fetchall(std::string("SELECT RELEASE_LOCK(") + kLockName + ")");
        }
    } catch (const std::exception&) {
        // The transaction's own outcome is the one to report.
    }
}

}  // namespace library_cleaner
