#include <cmath>
#include <cstdint>
#include <limits>

#include "restore_script.h"
#include "sqlite_database.h"
#include "utf8.h"

namespace library_cleaner {

namespace {

enum class TextEncoding { utf8, utf16le, utf16be };

// Text the shell reads back unchanged between quotes: valid UTF-8 without NUL or carriage
// return (the shell drops one before a line end).
bool plain_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(text, i, code_point);
        if (length == 0 || code_point == 0 || code_point == '\r') return false;
        i += length;
    }
    return true;
}

// The text in the database's own encoding, which is how a blob cast to text is read.
std::string encoded_text(std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::utf8) return std::string(text);
    std::string out;
    const auto unit = [&](char32_t value) {
        const char high = static_cast<char>(value >> 8);
        const char low = static_cast<char>(value & 0xFF);
        out += encoding == TextEncoding::utf16le ? low : high;
        out += encoding == TextEncoding::utf16le ? high : low;
    };
    for (std::size_t i = 0; i < text.size();) {
        char32_t code_point = 0;
        std::size_t length = decode_utf8(text, i, code_point);
        if (length == 0) {
            // Text read from a UTF-16 database is valid UTF-8; anything else has no UTF-16 form.
            code_point = 0xFFFD;
            length = ill_formed_length(text, i);
        }
        if (code_point >= 0x10000) {
            unit(0xD800 + ((code_point - 0x10000) >> 10));
            unit(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            unit(code_point);
        }
        i += length;
    }
    return out;
}

std::string sqlite_literal(const Value& value, TextEncoding encoding) {
    if (const auto* integer = std::get_if<Integer>(&value)) {
        // The smallest 64-bit number has no literal: its digits alone would be a real.
        if (*integer == std::numeric_limits<std::int64_t>::min()) return "(-9223372036854775807-1)";
        return integer->str();
    }
    if (const auto* real = std::get_if<double>(&value)) {
        if (std::isinf(*real)) return *real > 0 ? "9e999" : "-9e999";
        if (std::isnan(*real)) throw DatabaseError("SQLite returned a real that is not a number");
        return real_literal(*real);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (!plain_text(*text)) {
            return "CAST(X'" + hex_digits(encoded_text(*text, encoding)) + "' AS TEXT)";
        }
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

RestoreTarget SQLiteDatabase::restore_target(std::string_view table) {
    RestoreTarget target;
    target.exists = table_exists(table);
    if (!target.exists) return target;
    const std::string name(validate_table_name(table));
    std::size_t keys = 0;
    bool id_key = false;
    for (const Row& row :
         fetchall("SELECT name, pk, hidden FROM pragma_table_xinfo(?) ORDER BY cid", {name})) {
        // Hidden columns of virtual tables cannot be written; generated ones are computed.
        const std::string column = value_text(row.at(0));
        const Integer pk = to_integer(row.at(1), "Key flag");
        if (pk > 0) ++keys;
        if (pk > 0 && same_column_name(column, "id")) id_key = true;
        const Integer hidden = to_integer(row.at(2), "Hidden flag");
        if (hidden == 1) continue;
        target.columns.push_back({column, quoted_identifier(column, '"'), hidden == 0});
    }
    target.id_unique = keys == 1 && id_key;
    if (!target.id_unique) {
        // A unique index on id alone, whole (not partial), holds each id once too.
        for (const Row& index :
             fetchall("SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 1 AND partial = 0",
                      {name})) {
            const std::vector<Row> parts =
                fetchall("SELECT name FROM pragma_index_info(?)", {index.at(0)});
            if (parts.size() == 1 && same_column_name(value_text(parts[0].at(0)), "id")) {
                target.id_unique = true;
            }
        }
    }
    return target;
}

namespace {

class SQLiteDeletedRows : public DeletedRowsReader {
  public:
    explicit SQLiteDeletedRows(SQLiteDatabase& database) : database_(database) {}

    DeletedTable table(const LibraryResult& library) override {
        const RestoreTarget target = database_.restore_target(library.table_name);
        DeletedTable table;
        table.table = library.table_name;
        table.id_unique = target.id_unique;
        for (const TargetColumn& column : target.columns) {
            table.columns.push_back({column.name, column.writable});
        }
        return table;
    }

    std::vector<Row> rows(const DeletedTable& table,
                          std::span<const OrphanedTrack> entries) override {
        // The listed ids travel as one JSON array: one statement, and no second pass of the
        // join with tracks2 that the scan already made.
        std::string ids = "[";
        for (const OrphanedTrack& entry : entries) {
            if (ids.size() > 1) ids += ',';
            ids += entry.row_id.str();
        }
        ids += ']';
        return listed_rows(entries, table.columns,
                           database_.fetchall("SELECT l.* FROM " + database_.quote(table.table) +
                                                  " AS l WHERE l.id IN (SELECT value FROM "
                                                  "json_each(?))",
                                              {ids}));
    }

  private:
    SQLiteDatabase& database_;
};

}  // namespace

std::unique_ptr<DeletedRowsReader> SQLiteDatabase::deleted_rows(const ScanResult& scan) {
    (void)scan;
    return std::make_unique<SQLiteDeletedRows>(*this);
}

std::string SQLiteDatabase::restore_script_head() {
    // The shell goes on after a failed statement unless told to stop, and would then commit
    // half of the file.
    return "-- Puts back the rows that the cleanup deleted. Replay: sqlite3 DATABASE < this file\n"
           ".bail on\nBEGIN;\n";
}

void SQLiteDatabase::append_restore_script(std::string& out, const DeletedTable& rows) {
    const std::string name = value_text(fetchall("PRAGMA encoding").at(0).at(0));
    const TextEncoding encoding = name == "UTF-16le"   ? TextEncoding::utf16le
                                  : name == "UTF-16be" ? TextEncoding::utf16be
                                                       : TextEncoding::utf8;
    RestoreDialect dialect{'"', "", true,
                           [encoding](const Value& value, const RestoreColumn&, StatementParts&) {
                               return sqlite_literal(value, encoding);
                           }};
    append_guarded_inserts(out, dialect, quote(rows.table), rows);
}

}  // namespace library_cleaner
