#pragma once

#include <span>
#include <string>
#include <vector>

#include "models.h"

namespace library_cleaner {

// One column of a library table as the backup set reads it.
struct RestoreColumn {
    std::string name;
    // Generated columns are read but never written: the engine computes them again.
    bool written = true;
    // An exact decimal, read as the text the engine wrote, written back as a number.
    bool decimal = false;
    // A MySQL ENUM, whose empty error value only a lenient sql_mode takes back.
    bool enumeration = false;
};

// Every column of the rows that a cleanup deletes from one library table, as they were.
struct DeletedTable {
    std::string table;
    std::vector<RestoreColumn> columns;
    // Whether the table holds each id at most once (a primary key or unique index on it alone).
    bool id_unique = true;
    std::vector<Row> rows;
};

using DeletedRows = std::vector<DeletedTable>;

// Reads, library by library and part by part, every column of the rows that a cleanup deletes.
class DeletedRowsReader {
  public:
    virtual ~DeletedRowsReader() = default;
    // The library's table with its columns and key, without rows.
    virtual DeletedTable table(const LibraryResult& library) = 0;
    // The rows of `table` that `entries` list: consecutive entries of the library, whose ids
    // stand in no other part.
    virtual std::vector<Row> rows(const DeletedTable& table,
                                  std::span<const OrphanedTrack> entries) = 0;
    // After the last part: puts back what the reading changed in the session.
    virtual void finish() {}
};

// A column of a library table as it is now.
struct TargetColumn {
    std::string name;
    // The name as the engine quotes it in a statement.
    std::string quoted;
    bool writable = true;
};

// What putting rows back needs to know of a library table as it is now.
struct RestoreTarget {
    bool exists = false;
    std::vector<TargetColumn> columns;
    bool id_unique = false;
};

// Whether two column names are the same to the engines, which ignore ASCII case.
bool same_column_name(std::string_view a, std::string_view b);

// The index of the column `name` among `columns`; throws when there is none.
std::size_t column_index(const std::vector<RestoreColumn>& columns, std::string_view name);

// A stored id as the scan took it; an exact DECIMAL arrives as its text, "5.00" among them.
Integer whole_number(const Value& value, std::string_view what);

}  // namespace library_cleaner
