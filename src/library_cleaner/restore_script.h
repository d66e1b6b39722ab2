#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deleted_rows.h"
#include "models.h"

namespace library_cleaner {

// What the literals of one statement need around it.
struct StatementParts {
    // Statements that must run first, such as those that build a long value piece by piece.
    std::string prelude;
    // A value that only a lenient sql_mode takes back as it was.
    bool lenient = false;
    // User variables the prelude has set.
    int variables = 0;
};

// How one engine's restore file spells what differs between the engines.
struct RestoreDialect {
    char identifier_quote;
    // Put after the values of a SELECT without a table ("FROM DUAL" where the engine needs it).
    std::string_view no_table;
    // The engine's shell drops a carriage return before a line end even inside quotes: a table
    // with such a column name is then written without the column list.
    bool unlisted_names_with_cr = false;
    std::function<std::string(const Value& value, const RestoreColumn& column,
                              StatementParts& parts)>
        literal;
    // Appends one statement, without its semicolon, and what it needs around it.
    std::function<void(std::string& out, const StatementParts& parts, std::string_view statement)>
        emit = [](std::string& out, const StatementParts& parts, std::string_view statement) {
            out += parts.prelude;
            out += statement;
            out += ";\n";
        };
};

// The rows of the library table that `entries` of the scan list as orphaned, by id and track id:
// the rows the cleanup is about to delete. `rows` come from one read of the table's columns.
std::vector<Row> listed_rows(std::span<const OrphanedTrack> entries,
                             const std::vector<RestoreColumn>& columns, std::vector<Row> rows);

// Appends inserts that put the table's rows back only where no row of their key is there: a
// row the cleanup kept, or one put back by an earlier replay, stays as it is. The key is the id
// where the table holds each id once, else the id and the track id, by which the cleanup
// deletes; rows that share a key go back together or not at all.
void append_guarded_inserts(std::string& out, const RestoreDialect& dialect,
                            std::string_view quoted_table, const DeletedTable& table);

// The identifier in the engine's quotes, a quote inside doubled.
std::string quoted_identifier(std::string_view name, char quote);

// Upper-case hexadecimal digits of the bytes, two per byte.
std::string hex_digits(std::string_view bytes);

// A real in a form that reads back bit for bit and is a real in every context: the shortest
// digits that do so, in scientific form.
std::string real_literal(double value);

}  // namespace library_cleaner
