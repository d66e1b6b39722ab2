/*
 * Reads one library table's entry count and orphaned rows after checking that the table exists.
 * The table name is quoted by the database before it goes into the count and orphan statements.
 * OneLibraryAtATime does this for each library and ignores the index.
 */
#include "library_reader.h"

#include "scan_statements.h"

namespace library_cleaner {

Value first_value(Database& database, const std::string& sql, std::string_view what) {
    std::vector<Row> rows = database.fetchall(sql);
    // Both an empty result and an empty first row throw, with `what` naming the missing count.
    if (rows.empty() || rows.front().empty()) {
        throw DatabaseError("No count was returned for " + std::string(what));
    }
    return std::move(rows.front().front());
}

LibraryReads read_library(Database& database, const std::string& name,
                          const std::string& table_name) {
    // Checked first, so a missing table is reported with the library's name.
    if (!database.table_exists(table_name)) {
        throw DatabaseError("Library '" + name + "' references missing table " + table_name);
    }
    const std::string table = database.quote(table_name);
    LibraryReads reads;
    reads.total_entries =
        first_value(database, count_statement(table), "Entry count of " + table_name);
    reads.orphaned_rows = database.fetchall(orphan_statement(table));
    return reads;
}

LibraryReads OneLibraryAtATime::read(std::size_t index, const std::string& name,
                                     const std::string& table_name) {
    (void)index;
    return read_library(database_, name, table_name);
}

}  // namespace library_cleaner
