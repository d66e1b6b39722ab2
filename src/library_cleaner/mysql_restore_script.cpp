#include <algorithm>
#include <map>

#include "mysql_database.h"
#include "restore_script.h"

namespace library_cleaner {

namespace {

// Text of plain printable ASCII stands as itself; any other goes as its bytes, which no
// sql_mode (NO_BACKSLASH_ESCAPES) or client character set can change.
std::string mysql_literal(const Value& value, const RestoreColumn& column) {
    if (const auto* integer = std::get_if<Integer>(&value)) return integer->str();
    // The server's own text of a DECIMAL is an exact number literal; as a string it would be
    // compared as a real.
    if (const auto* text = std::get_if<std::string>(&value); text != nullptr && column.decimal) {
        return *text;
    }
    if (const auto* real = std::get_if<double>(&value)) return real_literal(*real);
    if (const auto* text = std::get_if<std::string>(&value)) {
        const bool plain = std::all_of(text->begin(), text->end(), [](char c) {
            return c >= ' ' && c <= '~' && c != '\'' && c != '\\';
        });
        if (plain) return "'" + *text + "'";
        return "_utf8mb4 X'" + hex_digits(*text) + "'";
    }
    if (const auto* bytes = std::get_if<Bytes>(&value)) return "X'" + hex_digits(bytes->data) + "'";
    return "NULL";
}

// Reads the session in UTC while it lives and puts the session's own time zone back on every
// exit, so that a failure in between cannot leave the cleanup's later statements in UTC.
class UtcSession {
  public:
    explicit UtcSession(MySQLDatabase& database)
        : database_(database), zone_(database.fetchall("SELECT @@session.time_zone").at(0).at(0)) {
        database_.execute("SET time_zone = '+00:00'");
    }
    ~UtcSession() {
        if (!restored_) {
            try {
                restore();
            } catch (...) {
                // Already failing: the first error is the one to report.
            }
        }
    }
    UtcSession(const UtcSession&) = delete;
    UtcSession& operator=(const UtcSession&) = delete;

    void restore() {
        restored_ = true;
        database_.execute("SET time_zone = %s", {zone_});
    }

  private:
    MySQLDatabase& database_;
    Value zone_;
    bool restored_ = false;
};

}  // namespace

std::string MySQLDatabase::restore_script(const ScanResult& scan) {
    static constexpr RestoreDialect kDialect{'`', " FROM DUAL", &mysql_literal};
    // Strict, so that a value is put back as it was or not at all; a zero id stays zero.
    std::string out =
        "-- Puts back the rows that the cleanup deleted. Replay: mariadb DATABASE < this file\n"
        "SET NAMES utf8mb4;\n"
        "SET time_zone = '+00:00';\n"
        "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_SUBSTITUTION';\n"
        "START TRANSACTION;\n";
    // The columns of every table at once: a round trip per library would count over a slow link.
    std::map<std::string, std::vector<RestoreColumn>> tables;
    for (const Row& row : fetchall("SELECT TABLE_NAME, COLUMN_NAME, IS_GENERATED, EXTRA, DATA_TYPE "
                                   "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = %s "
                                   "ORDER BY TABLE_NAME, ORDINAL_POSITION",
                                   {database_})) {
        // Invisible columns are not in `l.*`.
        if (value_text(row.at(3)).find("INVISIBLE") != std::string::npos) continue;
        tables[value_text(row.at(0))].push_back({value_text(row.at(1)),
                                                 value_text(row.at(2)) != "ALWAYS",
                                                 value_text(row.at(4)) == "decimal"});
    }
    UtcSession utc(*this);
    for (const LibraryResult& library : scan.libraries) {
        if (library.orphaned.empty()) continue;
        const std::string table = quote(library.table_name);
        const std::vector<RestoreColumn>& columns = tables[library.table_name];
        const std::vector<Row> rows =
            fetch("SELECT l.* FROM " + table +
                      " AS l LEFT JOIN tracks2 AS t ON t.track_id = l.track_id"
                      " WHERE l.track_id IS NOT NULL AND t.track_id IS NULL",
                  {}, true);
        append_guarded_inserts(out, kDialect, table, columns, listed_rows(library, columns, rows));
    }
    utc.restore();
    return out + "COMMIT;\n";
}

}  // namespace library_cleaner
