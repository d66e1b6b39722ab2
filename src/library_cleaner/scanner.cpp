#include "scanner.h"

#include <map>
#include <optional>

#include "library_reader.h"

namespace library_cleaner {

namespace {

// Each library's table name, or nothing where only its own turn may tell what is wrong with it
// (an id that is no whole number, a name outside the whitelist).
std::vector<std::optional<std::string>> table_names(const std::vector<Row>& libraries) {
    std::vector<std::optional<std::string>> names;
    names.reserve(libraries.size());
    for (const Row& library : libraries) {
        try {
            std::string name = "library_" + to_integer(library.at(0), "Library id").str();
            validate_table_name(name);
            names.emplace_back(std::move(name));
        } catch (const IntegerConversionError&) {
            names.emplace_back();
        } catch (const DatabaseError&) {
            names.emplace_back();
        }
    }
    return names;
}

// Libraries that name one table (ids 1, '1' and 1.0 all give library_1) would count its entries
// once each, and nothing tells whose entries they are: such a database is refused.
void refuse_shared_tables(const std::vector<Row>& libraries,
                          const std::vector<std::optional<std::string>>& tables) {
    std::map<std::string_view, std::size_t> first;
    for (std::size_t index = 0; index < tables.size(); ++index) {
        if (!tables[index]) continue;
        const auto [found, inserted] = first.emplace(*tables[index], index);
        if (inserted) continue;
        throw DatabaseError("Libraries '" + value_text(libraries[found->second].at(1)) + "' and '" +
                            value_text(libraries[index].at(1)) + "' both reference table " +
                            *tables[index]);
    }
}

}  // namespace

ScanResult scan_libraries(Database& database, const ProgressCallback& progress) {
    for (const char* required : {"libraries", "tracks2"}) {
        if (!database.table_exists(required)) {
            throw DatabaseError(std::string("Required Sonavelt table is missing: ") + required);
        }
    }
    ScanResult result;
    result.tracks_count = to_integer(
        first_value(database, "SELECT COUNT(*) FROM tracks2", "Track count"), "Track count");

    const std::vector<Row> libraries =
        database.fetchall("SELECT id, name FROM libraries ORDER BY name");
    if (progress) progress({ProgressPhase::scan, 0, libraries.size()});
    std::vector<std::optional<std::string>> tables = table_names(libraries);
    refuse_shared_tables(libraries, tables);
    const std::unique_ptr<LibraryReader> reader = database.library_reader(std::move(tables));
    for (std::size_t index = 0; index < libraries.size(); ++index) {
        const Row& library = libraries[index];
        Integer library_id = to_integer(library.at(0), "Library id");
        std::string name = value_text(library.at(1));
        std::string table_name = "library_" + library_id.str();
        const LibraryReads reads = reader->read(index, name, table_name);
        Integer total = to_integer(reads.total_entries, "Entry count of " + table_name);

        std::vector<OrphanedTrack> orphaned;
        orphaned.reserve(reads.orphaned_rows.size());
        const std::string row_id_what = "Row id in " + table_name;
        const std::string track_id_what = "Track id in " + table_name;
        for (const Row& row : reads.orphaned_rows) {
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
