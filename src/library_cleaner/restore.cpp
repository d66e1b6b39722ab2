#include "restore.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "backup_record.h"
#include "backup_report.h"
#include "backup_sets.h"
#include "failure_text.h"
#include "sqlite_database.h"

namespace library_cleaner {

namespace fs = std::filesystem;

namespace {

// Ids looked up per statement, whether their rows are there already.
constexpr std::size_t kIdsPerLookup = 500;
// Rows go to the connection in parts of at most this many, so that progress moves.
constexpr std::size_t kInsertPart = 4000;

using Key = std::pair<Integer, Integer>;

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A table the cleanup deletes from: never tracks2 or libraries.
bool library_table(std::string_view name) {
    try {
        return validate_table_name(name).starts_with("library_");
    } catch (const std::exception&) {
        return false;
    }
}

// A name from the set, shown in a message: printable ASCII only.
std::string shown_name(std::string_view name) {
    std::string out;
    for (char c : name) out += c >= ' ' && c <= '~' ? c : '?';
    return out;
}

std::optional<Integer> key_number(const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    try {
        return whole_number(value, "Key");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const TargetColumn& target_column(const RestoreTarget& target, const std::string& table,
                                  std::string_view name) {
    for (const TargetColumn& column : target.columns) {
        if (same_column_name(column.name, name) && column.writable) return column;
    }
    throw DatabaseError("The library table " + table + " has no column " + shown_name(name) +
                        " to put back");
}

// One table of a set: its columns and key, how many rows it holds, and how to read them.
struct SetTable {
    const DeletedTable* table;
    std::size_t rows;
    // Hands the rows to `each` in parts of at most `part` rows, in their order; may be asked
    // more than once.
    std::function<void(std::size_t part, const std::function<void(std::vector<Row>&)>& each)> read;
};

class TableRestore {
  public:
    TableRestore(Database& database, const SetTable& set, const ProgressCallback& progress,
                 std::size_t& done, std::size_t total)
        : database_(database),
          set_(set),
          table_(*set.table),
          progress_(progress),
          done_(done),
          total_(total) {}

    void run(RestoreResult& result, std::vector<std::string>& started) {
        const RestoreTarget target = database_.restore_target(table_.table);
        if (!target.exists) {
            throw DatabaseError("The library table " + table_.table + " does not exist");
        }
        const std::size_t id = column_index(table_.columns, "id");
        const std::size_t track = column_index(table_.columns, "track_id");
        const std::string table = database_.quote(table_.table);
        const std::string marker(database_.placeholder());
        // Only columns the table has now, by the names it gives them.
        std::string insert = "INSERT INTO " + table + " (";
        std::string values;
        for (std::size_t i = 0; i < table_.columns.size(); ++i) {
            if (!table_.columns[i].written) continue;
            if (!written_.empty()) {
                insert += ", ";
                values += ", ";
            }
            insert += target_column(target, table_.table, table_.columns[i].name).quoted;
            values += marker;
            written_.push_back(i);
        }
        insert += ") VALUES (" + values + ")";

        // All looked up before the first insert, so that rows of one key go back together even
        // when they stand in different parts.
        const std::vector<Key> present =
            present_keys(target, table, marker, id, track, target.id_unique);
        // Rows that need a lenient sql_mode go last, after all others, as they are rare.
        std::vector<Params> lenient;
        bool any = false;
        set_.read(kInsertPart, [&](std::vector<Row>& rows) {
            std::vector<Params> strict;
            for (Row& row : rows) {
                const Key key{
                    whole_number(row.at(id), "Row id"),
                    target.id_unique ? Integer(0) : whole_number(row.at(track), "Track id")};
                if (std::binary_search(present.begin(), present.end(), key)) {
                    ++result.kept;
                    step(1);
                    continue;
                }
                bool needs_lenient = false;
                Params params;
                params.reserve(written_.size());
                for (std::size_t i : written_) {
                    const auto* text = std::get_if<std::string>(&row.at(i));
                    needs_lenient =
                        needs_lenient || (table_.columns[i].enumeration && text && text->empty());
                    params.push_back(std::move(row.at(i)));
                }
                (needs_lenient ? lenient : strict).push_back(std::move(params));
            }
            if (!any && (!strict.empty() || !lenient.empty())) {
                any = true;
                started.push_back(table_.table);
            }
            insert_rows(insert, strict, result);
        });
        if (!lenient.empty()) {
            database_.set_restore_mode(Database::RestoreMode::lenient);
            insert_rows(insert, lenient, result);
            database_.set_restore_mode(Database::RestoreMode::strict);
        }
    }

  private:
    // The keys among the set's rows that the table holds now, sorted: by id where the table
    // holds each id once, else by id and track id, by which the cleanup deletes.
    std::vector<Key> present_keys(const RestoreTarget& target, const std::string& table,
                                  const std::string& marker, std::size_t id, std::size_t track,
                                  bool by_id) {
        const std::string head =
            "SELECT " + target_column(target, table_.table, table_.columns[id].name).quoted + ", " +
            target_column(target, table_.table, table_.columns[track].name).quoted + " FROM " +
            table + " WHERE " +
            target_column(target, table_.table, table_.columns[id].name).quoted + " IN (";
        std::vector<Key> present;
        set_.read(kInsertPart, [&](std::vector<Row>& rows) {
            std::set<Integer> ids;
            for (const Row& row : rows) ids.insert(whole_number(row.at(id), "Row id"));
            auto next = ids.begin();
            while (next != ids.end()) {
                std::string sql = head;
                Params params;
                for (; next != ids.end() && params.size() < kIdsPerLookup; ++next) {
                    sql += params.empty() ? marker : ", " + marker;
                    params.push_back(*next);
                }
                sql += ")";
                for (const Row& row : database_.fetchall(sql, params)) {
                    const std::optional<Integer> row_id = key_number(row.at(0));
                    const std::optional<Integer> track_id = key_number(row.at(1));
                    if (!row_id) continue;
                    if (by_id) {
                        present.emplace_back(*row_id, 0);
                    } else if (track_id) {
                        present.emplace_back(*row_id, *track_id);
                    }
                }
            }
        });
        std::sort(present.begin(), present.end());
        present.erase(std::unique(present.begin(), present.end()), present.end());
        return present;
    }

    void insert_rows(const std::string& insert, const std::vector<Params>& rows,
                     RestoreResult& result) {
        // A MariaDB bulk insert computes the table's generated columns for every row and fails
        // where one overflows, though the row itself is fine: such tables go row by row.
        const bool generated =
            std::any_of(table_.columns.begin(), table_.columns.end(),
                        [](const RestoreColumn& column) { return !column.written; });
        if (generated) {
            for (const Params& row : rows) {
                result.restored += database_.execute(insert, row);
                step(1);
            }
            return;
        }
        for (std::size_t begin = 0; begin < rows.size(); begin += kInsertPart) {
            const std::size_t end = std::min(rows.size(), begin + kInsertPart);
            const std::vector<Params> part(rows.begin() + static_cast<std::ptrdiff_t>(begin),
                                           rows.begin() + static_cast<std::ptrdiff_t>(end));
            result.restored += database_.execute_many(insert, part);
            step(end - begin);
        }
    }

    void step(std::size_t rows) {
        done_ += rows;
        if (progress_) progress_({ProgressPhase::restore, done_, total_});
    }

    Database& database_;
    const SetTable& set_;
    const DeletedTable& table_;
    const ProgressCallback& progress_;
    std::size_t& done_;
    std::size_t total_;
    std::vector<std::size_t> written_;
};

// A set written before the record: an SQLite one goes back from its copy of the database, by
// the entries its report lists, held whole; of a MySQL one only the restore file holds the rows.
DeletedRows earlier_set(const fs::path& folder, std::string_view stamp) {
    const std::string name(stamp);
    const fs::path copy = folder / ("tracks-before-cleanup-" + name + ".db");
    const fs::path report = folder / ("orphaned-entries-" + name + ".json");
    const fs::path script = folder / ("deleted-rows-" + name + ".sql");
    std::error_code error;
    if (fs::is_regular_file(copy, error) && fs::is_regular_file(report, error)) {
        const std::optional<ReportContents> contents = read_report(report);
        if (!contents) {
            throw DatabaseError("The backup set " + name +
                                " cannot be put back: its report cannot be read");
        }
        for (const LibraryResult& library : contents->scan.libraries) {
            if (!library_table(library.table_name)) {
                throw DatabaseError("The backup set " + name +
                                    " cannot be put back: it names a table that is not a "
                                    "library table");
            }
        }
        SQLiteDatabase database(copy);
        DatabaseScope scope(database);
        const std::unique_ptr<DeletedRowsReader> reader = database.deleted_rows(contents->scan);
        DeletedRows tables;
        for (const LibraryResult& library : contents->scan.libraries) {
            if (library.orphaned.empty()) continue;
            DeletedTable& table = tables.emplace_back(reader->table(library));
            table.rows = reader->rows(table, library.orphaned);
        }
        reader->finish();
        return tables;
    }
    if (fs::is_regular_file(script, error)) {
        throw DatabaseError("The backup set " + name +
                            " was written before the program could put sets back; replay " +
                            utf8(script) + " with the engine's own client");
    }
    throw DatabaseError("There is no backup set " + name + " in " + utf8(folder));
}

// The rows of a set, from its record, read as they are put back, or from a set written before it.
struct SetRows {
    std::unique_ptr<BackupRecordFile> record;
    DeletedRows earlier;
    std::vector<SetTable> tables;
};

SetRows read_set(const fs::path& folder, std::string_view stamp) {
    if (!valid_stamp(stamp))
        throw DatabaseError("No backup set has the stamp " + shown_name(stamp));
    const fs::path file = backup_record_path(folder, stamp);
    SetRows set;
    std::error_code error;
    // Whatever stands at the record's name is read as the record, or refused: never a link
    // followed or a pipe waited on.
    if (!fs::exists(fs::symlink_status(file, error))) {
        set.earlier = earlier_set(folder, stamp);
        for (const DeletedTable& table : set.earlier) {
            set.tables.push_back(
                {&table, table.rows.size(), [&table](std::size_t, const auto& each) {
                     std::vector<Row> rows = table.rows;
                     each(rows);
                 }});
        }
        return set;
    }
    try {
        set.record = std::make_unique<BackupRecordFile>(file);
        BackupRecordFile& record = *set.record;
        for (const BackupRecordFile::Table& table : record.tables()) {
            if (!library_table(table.table.table)) {
                throw DatabaseError("it names a table that is not a library table");
            }
            column_index(table.table.columns, "id");
            column_index(table.table.columns, "track_id");
            set.tables.push_back(
                {&table.table, table.rows, [&record, &table](std::size_t part, const auto& each) {
                     record.read_rows(table, part, each);
                 }});
        }
        return set;
    } catch (const std::exception& failure) {
        throw DatabaseError(
            "The backup set " + std::string(stamp) + " cannot be put back: " + failure.what(),
            std::current_exception());
    }
}

}  // namespace

RestoreResult restore_backup_set(Database& database, const fs::path& folder, std::string_view stamp,
                                 const ProgressCallback& progress) {
    const SetRows set = read_set(folder, stamp);
    std::size_t total = 0;
    std::vector<std::string> tables;
    for (const SetTable& table : set.tables) {
        total += table.rows;
        tables.push_back(table.table->table);
    }
    RestoreResult result;
    std::vector<std::string> started;
    std::exception_ptr failure;
    std::vector<Database::TableEngine> without_rollback;
    try {
        // Before the look-up of the rows there already: another restore of the set waits until
        // this one has ended and then finds every row this one put back.
        database.begin_write_transaction();
        without_rollback = database.tables_without_rollback(tables);
        database.set_restore_mode(Database::RestoreMode::strict);
        std::size_t done = 0;
        if (progress) progress({ProgressPhase::restore, 0, total});
        for (const SetTable& table : set.tables) {
            TableRestore(database, table, progress, done, total).run(result, started);
        }
        // The record read as it went in: a change to it since it was checked undoes the restore.
        if (set.record) set.record->check_unchanged();
        database.set_restore_mode(Database::RestoreMode::off);
        database.commit();
        return result;
    } catch (...) {
        failure = std::current_exception();
    }
    database.rollback();
    try {
        database.set_restore_mode(Database::RestoreMode::off);
    } catch (const std::exception&) {
        // The failure that ended the restore is the one to report.
    }
    const std::string kept = tables_keeping_changes(without_rollback, started);
    if (kept.empty()) {
        throw DatabaseError("Restore was rolled back: " + error_text(failure), failure);
    }
    throw DatabaseError("Restore failed: " + error_text(failure) +
                            ". It was rolled back except in " + kept +
                            ", whose storage engine cannot undo changes: the entries put back "
                            "there before the failure stay.",
                        failure);
}

}  // namespace library_cleaner
