#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models.h"

namespace library_cleaner {

// One column of a library table as `SELECT l.*` returns it.
struct RestoreColumn {
    std::string name;
    // Generated columns are read but never written: the engine computes them again.
    bool written = true;
    // An exact decimal, read as the text the engine wrote, written back as a number.
    bool decimal = false;
};

// How one engine's restore file spells what differs between the engines.
struct RestoreDialect {
    char identifier_quote;
    // Put after the values of a SELECT without a table ("FROM DUAL" where the engine needs it).
    std::string_view no_table;
    std::string (*literal)(const Value& value, const RestoreColumn& column);
};

// The rows of the library table that the scan listed as orphaned, by id and track id: the
// rows the cleanup is about to delete. `rows` come from one `SELECT l.*` of the table.
std::vector<const Row*> listed_rows(const LibraryResult& library,
                                    const std::vector<RestoreColumn>& columns,
                                    const std::vector<Row>& rows);

// Appends one insert per row that puts it back only where no row of its id is there: a row
// the cleanup kept, or one put back by an earlier replay, stays as it is.
void append_guarded_inserts(std::string& out, const RestoreDialect& dialect, std::string_view table,
                            const std::vector<RestoreColumn>& columns,
                            const std::vector<const Row*>& rows);

// Upper-case hexadecimal digits of the bytes, two per byte.
std::string hex_digits(std::string_view bytes);

// A real in a form that reads back bit for bit and is a real in every context: the shortest
// digits that do so, in scientific form.
std::string real_literal(double value);

}  // namespace library_cleaner
