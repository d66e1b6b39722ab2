#include "scanner.h"

namespace library_cleaner {

namespace {

Integer first_count(Database& database, const std::string& sql, std::string_view what) {
    std::vector<Row> rows = database.fetchall(sql);
    if (rows.empty() || rows.front().empty()) {
        throw DatabaseError("No count was returned for " + std::string(what));
    }
    return to_integer(rows.front().front(), what);
}

}  // namespace

ScanResult scan_libraries(Database& database, const ProgressCallback& progress) {
    for (const char* required : {"libraries", "tracks2"}) {
        if (!database.table_exists(required)) {
            throw DatabaseError(std::string("Required Sonavelt table is missing: ") + required);
        }
    }
    ScanResult result;
    result.tracks_count = first_count(database, "SELECT COUNT(*) FROM tracks2", "Track count");

    const std::vector<Row> libraries =
        database.fetchall("SELECT id, name FROM libraries ORDER BY name");
    if (progress) progress({ProgressPhase::scan, 0, libraries.size()});
    for (const Row& library : libraries) {
        Integer library_id = to_integer(library.at(0), "Library id");
        std::string name = value_text(library.at(1));
        std::string table_name = "library_" + library_id.str();
        if (!database.table_exists(table_name)) {
            throw DatabaseError("Library '" + name + "' references missing table " + table_name);
        }
        std::string table = database.quote(table_name);
        Integer total =
            first_count(database, "SELECT COUNT(*) FROM " + table, "Entry count of " + table_name);

        std::vector<OrphanedTrack> orphaned;
        const std::vector<Row> rows =
            database.fetchall("SELECT l.id, l.track_id, COALESCE(l.fn, '') FROM " + table +
                              " AS l LEFT JOIN tracks2 AS t ON t.track_id = l.track_id"
                              " WHERE l.track_id IS NOT NULL AND t.track_id IS NULL ORDER BY l.id");
        orphaned.reserve(rows.size());
        const std::string row_id_what = "Row id in " + table_name;
        const std::string track_id_what = "Track id in " + table_name;
        for (const Row& row : rows) {
            // The cleanup binds these two back as numbers, so they must be stored as numbers.
            orphaned.push_back(
                OrphanedTrack{library_id, name, to_stored_integer(row.at(0), row_id_what),
                              to_stored_integer(row.at(1), track_id_what), value_text(row.at(2))});
        }
        result.libraries.push_back(LibraryResult{library_id, trim_unicode_whitespace(name),
                                                 std::move(table_name), std::move(total),
                                                 std::move(orphaned)});
        if (progress) progress({ProgressPhase::scan, result.libraries.size(), libraries.size()});
    }
    return result;
}

}  // namespace library_cleaner
