#include "mysql_database.h"

namespace library_cleaner {

MySQLDatabase::MySQLDatabase(std::string, Integer, std::string, std::string, std::string) {}
MySQLDatabase::~MySQLDatabase() = default;
void MySQLDatabase::connect() { throw DatabaseError("Could not connect to MySQL: not built yet"); }
void MySQLDatabase::close() noexcept {}
std::vector<Row> MySQLDatabase::fetchall(std::string_view, const Params&) {
    throw DatabaseError("Database is not connected");
}
bool MySQLDatabase::table_exists(std::string_view) { throw DatabaseError("Database is not connected"); }
std::string MySQLDatabase::quote(std::string_view identifier) const {
    return "`" + std::string(validate_table_name(identifier)) + "`";
}
Integer MySQLDatabase::execute(std::string_view, const Params&) {
    throw DatabaseError("Database is not connected");
}
void MySQLDatabase::commit() {}
void MySQLDatabase::rollback() {}

}  // namespace library_cleaner
