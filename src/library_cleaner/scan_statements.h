#pragma once

#include <array>
#include <string>
#include <string_view>

namespace library_cleaner {

// What the scan reads of one library table `table` (already quoted): the per-library statements,
// and their parts for the statements that read many tables at once.

// The orphan statement's select list, column by column: row id, track id, file name.
inline constexpr std::array<std::string_view, 3> kOrphanColumns = {"l.id", "l.track_id",
                                                                   "COALESCE(l.fn, '')"};

// What follows the table in the orphan statement, before its ordering.
inline constexpr std::string_view kOrphanJoin =
    " AS l LEFT JOIN tracks2 AS t ON t.track_id = l.track_id"
    " WHERE l.track_id IS NOT NULL AND t.track_id IS NULL";

inline std::string count_statement(std::string_view table) {
    return "SELECT COUNT(*) FROM " + std::string(table);
}

inline std::string orphan_statement(std::string_view table) {
    std::string sql = "SELECT ";
    for (std::string_view column : kOrphanColumns) {
        if (column != kOrphanColumns.front()) sql += ", ";
        sql += column;
    }
    return sql + " FROM " + std::string(table) + std::string(kOrphanJoin) + " ORDER BY l.id";
}

}  // namespace library_cleaner
