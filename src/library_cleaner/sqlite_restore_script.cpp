#include <cmath>
#include <cstdint>
#include <limits>

#include "restore_script.h"
#include "sqlite_database.h"
#include "utf8.h"

namespace library_cleaner {

namespace {

bool plain_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(text, i, code_point);
        if (length == 0 || code_point == 0) return false;
        i += length;
    }
    return true;
}

std::string sqlite_literal(const Value& value, const RestoreColumn&) {
    if (const auto* integer = std::get_if<Integer>(&value)) {
        // The smallest 64-bit number has no literal: its digits alone would be a real.
        if (*integer == std::numeric_limits<std::int64_t>::min()) return "(-9223372036854775807-1)";
        return integer->str();
    }
    if (const auto* real = std::get_if<double>(&value)) {
        if (std::isinf(*real)) return *real > 0 ? "9e999" : "-9e999";
        return real_literal(*real);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (!plain_text(*text)) return "CAST(X'" + hex_digits(*text) + "' AS TEXT)";
        std::string out = "'";
        for (char c : *text) {
            out += c;
            if (c == '\'') out += c;
        }
        return out + "'";
    }
    if (const auto* bytes = std::get_if<Bytes>(&value)) return "X'" + hex_digits(bytes->data) + "'";
    return "NULL";
}

}  // namespace

std::string SQLiteDatabase::restore_script(const ScanResult& scan) {
    static constexpr RestoreDialect kDialect{'"', "", &sqlite_literal};
    // The shell goes on after a failed statement unless told to stop, and would then commit
    // half of the file.
    std::string out =
        "-- Puts back the rows that the cleanup deleted. Replay: sqlite3 DATABASE < this file\n"
        ".bail on\nBEGIN;\n";
    for (const LibraryResult& library : scan.libraries) {
        if (library.orphaned.empty()) continue;
        const std::string table = quote(library.table_name);
        std::vector<RestoreColumn> columns;
        for (const Row& row : fetchall("PRAGMA table_xinfo(" + table + ")")) {
            // Hidden columns of virtual tables are not in `l.*`; generated ones are, unwritable.
            const Integer hidden = to_integer(row.at(6), "Hidden flag");
            if (hidden == 1) continue;
            columns.push_back({value_text(row.at(1)), hidden == 0});
        }
        // The listed ids travel as one JSON array: one statement, and no second pass of the
        // join with tracks2 that the scan already made.
        std::string ids = "[";
        for (const OrphanedTrack& entry : library.orphaned) {
            if (ids.size() > 1) ids += ',';
            ids += entry.row_id.str();
        }
        ids += ']';
        const std::vector<Row> rows = fetchall(
            "SELECT l.* FROM " + table + " AS l WHERE l.id IN (SELECT value FROM json_each(?))",
            {ids});
        append_guarded_inserts(out, kDialect, table, columns, listed_rows(library, columns, rows));
    }
    return out + "COMMIT;\n";
}

}  // namespace library_cleaner
