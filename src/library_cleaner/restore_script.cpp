#include "restore_script.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <stdexcept>
#include <utility>

namespace library_cleaner {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::size_t column_index(const std::vector<RestoreColumn>& columns, std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (same_name(columns[i].name, name)) return i;
    }
    throw std::runtime_error("The library table has no column " + std::string(name));
}

std::string quoted_identifier(std::string_view name, char quote) {
    std::string out(1, quote);
    for (char c : name) {
        out += c;
        if (c == quote) out += c;
    }
    return out + quote;
}

// A stored id as the scan took it; an exact DECIMAL arrives as its text, "5.00" among them.
Integer whole_number(const Value& value, std::string_view what) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        const std::size_t point = text->find('.');
        if (point != std::string::npos &&
            text->find_first_not_of('0', point + 1) == std::string::npos) {
            if (auto number = integer_from_decimal(std::string_view(*text).substr(0, point))) {
                return *number;
            }
        }
    }
    return to_integer(value, what);
}

}  // namespace

std::vector<const Row*> listed_rows(const LibraryResult& library,
                                    const std::vector<RestoreColumn>& columns,
                                    const std::vector<Row>& rows) {
    std::set<std::pair<Integer, Integer>> listed;
    for (const OrphanedTrack& entry : library.orphaned)
        listed.emplace(entry.row_id, entry.track_id);
    const std::size_t id = column_index(columns, "id");
    const std::size_t track = column_index(columns, "track_id");
    std::vector<const Row*> found;
    for (const Row& row : rows) {
        // The scan took every one of these rows as whole numbers, exact decimals included.
        if (listed.contains(
                {whole_number(row.at(id), "Row id"), whole_number(row.at(track), "Track id")})) {
            found.push_back(&row);
        }
    }
    return found;
}

void append_guarded_inserts(std::string& out, const RestoreDialect& dialect, std::string_view table,
                            const std::vector<RestoreColumn>& columns,
                            const std::vector<const Row*>& rows) {
    if (rows.empty()) return;
    const std::size_t id = column_index(columns, "id");
    std::string head = "INSERT INTO " + std::string(table) + " (";
    bool first = true;
    for (const RestoreColumn& column : columns) {
        if (!column.written) continue;
        if (!first) head += ", ";
        head += quoted_identifier(column.name, dialect.identifier_quote);
        first = false;
    }
    head += ") SELECT ";
    const std::string guard = std::string(dialect.no_table) + " WHERE NOT EXISTS (SELECT 1 FROM " +
                              std::string(table) + " WHERE " +
                              quoted_identifier(columns[id].name, dialect.identifier_quote) + " = ";
    for (const Row* row : rows) {
        out += head;
        first = true;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!columns[i].written) continue;
            if (!first) out += ", ";
            out += dialect.literal(row->at(i), columns[i]);
            first = false;
        }
        out += guard;
        out += dialect.literal(row->at(id), columns[id]);
        out += ");\n";
    }
}

std::string hex_digits(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

std::string real_literal(double value) {
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)error;
    return std::string(buffer, end);
}

}  // namespace library_cleaner
