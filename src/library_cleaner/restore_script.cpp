/*
 * Turns the rows that a cleanup is about to delete into restore-script inserts. listed_rows keeps,
 * from one read of a table, the rows whose id and track id pair appears among the scan's orphaned
 * entries. append_guarded_inserts groups a DeletedTable's rows by key and writes one guarded
 * INSERT ... SELECT per key. The RestoreDialect supplies the literals and any prelude statements
 * for each insert. The remaining functions spell identifiers, bytes and reals.
 */
#include "restore_script.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <utility>

namespace library_cleaner {

namespace {

using Key = std::pair<Integer, Integer>;

// With id_unique the track id is left out of the key, so all rows of one id form one group: id 7
// with track 3 gives (7, 0).
Key row_key(const DeletedTable& table, const Row& row, std::size_t id, std::size_t track) {
    return {whole_number(row.at(id), "Row id"),
            table.id_unique ? Integer(0) : whole_number(row.at(track), "Track id")};
}

// Only written columns get a literal. With `named`, the alias takes the column's index in
// table.columns, so written columns 0 and 2 become c0 and c2. Literals may add to `parts`.
void append_values(std::string& out, const RestoreDialect& dialect, const DeletedTable& table,
                   const Row& row, bool named, StatementParts& parts) {
    bool first = true;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (!table.columns[i].written) continue;
        if (!first) out += ", ";
        out += dialect.literal(row.at(i), table.columns[i], parts);
        if (named) out += " AS c" + std::to_string(i);
        first = false;
    }
}

}  // namespace

std::vector<Row> listed_rows(std::span<const OrphanedTrack> entries,
                             const std::vector<RestoreColumn>& columns, std::vector<Row> rows) {
    std::set<Key> listed;
    // A pair listed twice counts once.
    for (const OrphanedTrack& entry : entries) listed.emplace(entry.row_id, entry.track_id);
    const std::size_t id = column_index(columns, "id");
    const std::size_t track = column_index(columns, "track_id");
    std::vector<Row> found;
    for (Row& row : rows) {
        // The scan took every one of these rows as whole numbers, exact decimals included.
        if (listed.contains(
                {whole_number(row.at(id), "Row id"), whole_number(row.at(track), "Track id")})) {
            // `rows` is taken by value, so its rows can be moved out.
            found.push_back(std::move(row));
        }
    }
    return found;
}

void append_guarded_inserts(std::string& out, const RestoreDialect& dialect,
                            std::string_view quoted_table, const DeletedTable& table) {
    // An empty table adds no statement at all.
    if (table.rows.empty()) return;
    const std::size_t id = column_index(table.columns, "id");
    const std::size_t track = column_index(table.columns, "track_id");
    // The column list is left out only when the dialect asks for it and some column name holds a
    // carriage return. The inserted values are then given without names.
    const bool listed =
        !dialect.unlisted_names_with_cr ||
        std::none_of(table.columns.begin(), table.columns.end(), [](const RestoreColumn& column) {
            return column.name.find('\r') != std::string::npos;
        });
    std::string head = "INSERT INTO " + std::string(quoted_table) + " ";
    if (listed) {
        head += '(';
        bool first = true;
        for (const RestoreColumn& column : table.columns) {
            if (!column.written) continue;
            if (!first) head += ", ";
            head += quoted_identifier(column.name, dialect.identifier_quote);
            first = false;
        }
        head += ") ";
    }
    head += "SELECT ";
    // The guard and track_guard stay open for the key's literals. The closing parenthesis comes
    // after them.
    const std::string guard =
        " WHERE NOT EXISTS (SELECT 1 FROM " + std::string(quoted_table) + " WHERE " +
        quoted_identifier(table.columns[id].name, dialect.identifier_quote) + " = ";
    const std::string track_guard =
        " AND " + quoted_identifier(table.columns[track].name, dialect.identifier_quote) + " = ";

    // Rows of one key in the order of their first row.
    std::map<Key, std::vector<const Row*>> groups;
    std::vector<Key> order;
    // `order` records keys as they first appear, so statements follow the table's row order rather
    // than the map's key order.
    for (const Row& row : table.rows) {
        Key key = row_key(table, row, id, track);
        auto [group, added] = groups.try_emplace(key);
        if (added) order.push_back(key);
        group->second.push_back(&row);
    }
    for (const Key& key : order) {
        const std::vector<const Row*>& rows = groups.at(key);
        StatementParts parts;
        std::string statement = head;
        // A lone row selects its values directly, followed by the dialect's no_table text.
        if (rows.size() == 1) {
            append_values(statement, dialect, table, *rows.front(), false, parts);
            statement += dialect.no_table;
        } else {
            // One statement, so that the guard sees none of the group's own rows.
            statement += "* FROM (";
            // Several rows become a derived table of UNION ALL selects, and the aliases give its
            // columns names.
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (i > 0) statement += " UNION ALL ";
                statement += "SELECT ";
                append_values(statement, dialect, table, *rows[i], true, parts);
                statement += dialect.no_table;
            }
            statement += ") AS r";
        }
        // Every row of the group shares the key, so the first row's id, and its track id where
        // that is in the key, stand for all of them.
        const Row& row = *rows.front();
        statement += guard;
        statement += dialect.literal(row.at(id), table.columns[id], parts);
        if (!table.id_unique) {
            statement += track_guard;
            statement += dialect.literal(row.at(track), table.columns[track], parts);
        }
        statement += ')';
        // Every literal of this statement has added to `parts`. The default emit writes the
        // prelude, then the statement and ";\n".
        dialect.emit(out, parts, statement);
    }
}

// With quote '"', the name a"b becomes "a""b".
std::string quoted_identifier(std::string_view name, char quote) {
    std::string out(1, quote);
    for (char c : name) {
        out += c;
        if (c == quote) out += c;
    }
    return out + quote;
}

std::string hex_digits(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // High nibble first: byte 0x3C gives "3C".
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

// Without a precision, to_chars writes the shortest digits that read back exactly. The scientific
// form always has an exponent, so 1.0 becomes "1e+00" rather than an integer.
std::string real_literal(double value) {
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)error;
    return std::string(buffer, end);
}

}  // namespace library_cleaner
