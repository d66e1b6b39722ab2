#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "mysql_database.h"
#include "restore_script.h"

namespace library_cleaner {

namespace {

constexpr const char* kStrictMode =
    "STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO,ALLOW_INVALID_DATES,NO_ENGINE_SUBSTITUTION";
// Takes an ENUM's empty error value back as itself, with a warning, where strict refuses it.
constexpr const char* kLenientMode =
    "NO_AUTO_VALUE_ON_ZERO,ALLOW_INVALID_DATES,NO_ENGINE_SUBSTITUTION";
// Ids read for the restore file per statement.
constexpr std::size_t kIdsPerRead = 1000;
// A longer value is built in a user variable piece by piece, so that no statement of the file
// comes near the packet limit (16 MiB by default) that a value's hexadecimal form may pass.
constexpr std::size_t kPieceBytes = 256 * 1024;

// Optionally signed digits with at most one point among them: the only text of a DECIMAL
// that may stand in the file as a number.
bool decimal_number(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    bool digit = false;
    bool point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

std::string string_literal(std::string_view data, bool text) {
    // Plain printable ASCII stands as itself; any other goes as its bytes, which no sql_mode
    // (NO_BACKSLASH_ESCAPES) or client character set can change.
    const bool plain = text && std::all_of(data.begin(), data.end(), [](char c) {
                           return c >= ' ' && c <= '~' && c != '\'' && c != '\\';
                       });
    if (plain) return "'" + std::string(data) + "'";
    return (text ? "_utf8mb4 X'" : "X'") + hex_digits(data) + "'";
}

std::string long_value(std::string_view data, bool text, StatementParts& parts) {
    const std::string variable = "@restore_value_" + std::to_string(parts.variables++);
    for (std::size_t begin = 0; begin < data.size(); begin += kPieceBytes) {
        const std::string piece = string_literal(data.substr(begin, kPieceBytes), text);
        parts.prelude += "SET " + variable + " = " +
                         (begin == 0 ? piece : "CONCAT(" + variable + ", " + piece + ")") + ";\n";
    }
    return variable;
}

std::string mysql_literal(const Value& value, const RestoreColumn& column, StatementParts& parts) {
    if (const auto* integer = std::get_if<Integer>(&value)) return integer->str();
    // The server's own text of a DECIMAL is an exact number literal; as a string it would be
    // compared as a real. Nothing else the server sends may stand there.
    if (const auto* text = std::get_if<std::string>(&value); text != nullptr && column.decimal) {
        if (!decimal_number(*text)) {
            throw DatabaseError("The server sent a DECIMAL value of " + column.name +
                                " that is not a decimal number");
        }
        return *text;
    }
    if (const auto* real = std::get_if<double>(&value)) {
        if (!std::isfinite(*real)) {
            throw DatabaseError("The server sent a real value of " + column.name +
                                " that is not a finite number");
        }
        return real_literal(*real);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (column.enumeration && text->empty()) parts.lenient = true;
        if (text->size() > kPieceBytes) return long_value(*text, true, parts);
        return string_literal(*text, true);
    }
    if (const auto* bytes = std::get_if<Bytes>(&value)) {
        if (bytes->data.size() > kPieceBytes) return long_value(bytes->data, false, parts);
        return string_literal(bytes->data, false);
    }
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

void emit_mysql(std::string& out, const StatementParts& parts, std::string_view statement) {
    out += parts.prelude;
    if (parts.lenient) out += std::string("SET SESSION sql_mode = '") + kLenientMode + "';\n";
    const bool control = std::any_of(statement.begin(), statement.end(), [](char c) {
        return static_cast<unsigned char>(c) < ' ' || c == '\x7F';
    });
    if (control) {
        // Only a column name can hold such bytes, and the client would not read them back as
        // they are (it drops a carriage return before a line end even inside quotes): the
        // statement travels as its bytes instead.
        out += "SET @restore_statement = " + string_literal(statement, true) +
               ";\nPREPARE restore_row FROM @restore_statement;\nEXECUTE restore_row;\n"
               "DEALLOCATE PREPARE restore_row;\n";
    } else {
        out += statement;
        out += ";\n";
    }
    if (parts.lenient) out += std::string("SET SESSION sql_mode = '") + kStrictMode + "';\n";
}

std::string quoted_column(const std::string& name) {
    return quoted_identifier(name, '`');
}

}  // namespace

RestoreTarget MySQLDatabase::restore_target(std::string_view table) {
    RestoreTarget target;
    const std::string name(validate_table_name(table));
    // Invisible columns are among them: they are written back like any other.
    for (const Row& row :
         fetchall("SELECT COLUMN_NAME, IS_GENERATED FROM information_schema.COLUMNS "
                  "WHERE TABLE_SCHEMA = %s AND TABLE_NAME = %s ORDER BY ORDINAL_POSITION",
                  {database_, name})) {
        const std::string column = value_text(row.at(0));
        target.columns.push_back(
            {column, quoted_column(column), value_text(row.at(1)) != "ALWAYS"});
    }
    target.exists = !target.columns.empty();
    for (const Row& row : fetchall(
             "SELECT COUNT(*), MAX(COLUMN_NAME) FROM information_schema.STATISTICS "
             "WHERE TABLE_SCHEMA = %s AND TABLE_NAME = %s AND NON_UNIQUE = 0 GROUP BY INDEX_NAME",
             {database_, name})) {
        if (to_integer(row.at(0), "Index width") == 1 &&
            same_column_name(value_text(row.at(1)), "id")) {
            target.id_unique = true;
        }
    }
    return target;
}

class MySQLDatabase::DeletedRowsRead : public DeletedRowsReader {
  public:
    DeletedRowsRead(MySQLDatabase& database, const std::string& schema) : database_(database) {
        // The columns and unique keys of every table at once: a round trip per library would
        // count over a slow link.
        for (const Row& row :
             database.fetchall("SELECT TABLE_NAME, COLUMN_NAME, IS_GENERATED, DATA_TYPE "
                               "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = %s "
                               "ORDER BY TABLE_NAME, ORDINAL_POSITION",
                               {schema})) {
            const std::string type = value_text(row.at(3));
            columns_[value_text(row.at(0))].push_back({value_text(row.at(1)),
                                                       value_text(row.at(2)) != "ALWAYS",
                                                       type == "decimal", type == "enum"});
        }
        for (const Row& row :
             database.fetchall("SELECT TABLE_NAME, COUNT(*), MAX(COLUMN_NAME) FROM "
                               "information_schema.STATISTICS WHERE TABLE_SCHEMA = %s AND "
                               "NON_UNIQUE = 0 GROUP BY TABLE_NAME, INDEX_NAME",
                               {schema})) {
            if (to_integer(row.at(1), "Index width") == 1 &&
                same_column_name(value_text(row.at(2)), "id")) {
                id_unique_[value_text(row.at(0))] = true;
            }
        }
        utc_.emplace(database);
    }

    DeletedTable table(const LibraryResult& library) override {
        DeletedTable table;
        table.table = library.table_name;
        table.columns = columns_[library.table_name];
        table.id_unique = id_unique_[library.table_name];
        return table;
    }

    std::vector<Row> rows(const DeletedTable& table,
                          std::span<const OrphanedTrack> entries) override {
        std::string select = "SELECT ";
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            select += (i == 0 ? "" : ", ") + quoted_column(table.columns[i].name);
        }
        // No alias: under LOCK TABLES a statement may name a table only as it was locked.
        select += " FROM " + database_.quote(table.table) + " WHERE id IN (";
        // A locking read within the cleanup's transaction: the rows read are the rows deleted,
        // whatever another connection tries in between.
        std::vector<Row> rows;
        for (std::size_t begin = 0; begin < entries.size(); begin += kIdsPerRead) {
            const std::size_t end = std::min(entries.size(), begin + kIdsPerRead);
            std::string sql = select;
            Params ids;
            for (std::size_t i = begin; i < end; ++i) {
                sql += i == begin ? "%s" : ", %s";
                ids.push_back(entries[i].row_id);
            }
            sql += ") FOR UPDATE";
            for (Row& row : database_.fetch(sql, ids, true)) rows.push_back(std::move(row));
        }
        return listed_rows(entries, table.columns, std::move(rows));
    }

    void finish() override { utc_->restore(); }

  private:
    MySQLDatabase& database_;
    std::map<std::string, std::vector<RestoreColumn>> columns_;
    std::map<std::string, bool> id_unique_;
    std::optional<UtcSession> utc_;
};

std::unique_ptr<DeletedRowsReader> MySQLDatabase::deleted_rows(const ScanResult& scan) {
    (void)scan;
    return std::make_unique<DeletedRowsRead>(*this, database_);
}

std::string MySQLDatabase::restore_script_head() {
    // Strict, so that a value is put back as it was or not at all; a zero id stays zero.
    return "-- Puts back the rows that the cleanup deleted. Replay: mariadb DATABASE < this file\n"
           "SET NAMES utf8mb4;\n"
           "SET time_zone = '+00:00';\n"
           "SET SESSION sql_mode = '" +
           std::string(kStrictMode) + "';\nSTART TRANSACTION;\n";
}

void MySQLDatabase::append_restore_script(std::string& out, const DeletedTable& rows) {
    const RestoreDialect dialect{'`', " FROM DUAL", false, &mysql_literal, &emit_mysql};
    append_guarded_inserts(out, dialect, quote(rows.table), rows);
}

void MySQLDatabase::set_restore_mode(RestoreMode mode) {
    if (mode == RestoreMode::off) {
        if (!session_before_restore_) return;
        const auto [zone, sql_mode] = *std::exchange(session_before_restore_, std::nullopt);
        execute("SET time_zone = %s", {zone});
        execute("SET SESSION sql_mode = %s", {sql_mode});
        return;
    }
    if (!session_before_restore_) {
        const Row session = fetchall("SELECT @@session.time_zone, @@session.sql_mode").at(0);
        session_before_restore_.emplace(session.at(0), session.at(1));
        execute("SET time_zone = '+00:00'");
    }
    execute("SET SESSION sql_mode = %s",
            {std::string(mode == RestoreMode::strict ? kStrictMode : kLenientMode)});
}

}  // namespace library_cleaner
