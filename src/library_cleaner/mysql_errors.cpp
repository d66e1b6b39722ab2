/*
 * Turns client library failures into DatabaseError exceptions. An engine failure keeps the
 * server's code and message in an EngineError, which becomes the nested cause. Its text follows an
 * optional prefix.
 */
#include "mysql_errors.h"

#include <string>

#include "database.h"

namespace library_cleaner::mysql_detail {

using mysql_client::Api;

void raise_count_mismatch(std::size_t markers, std::size_t parameters) {
    throw DatabaseError("The statement has " + std::to_string(markers) +
                        " parameter markers, but " + std::to_string(parameters) +
                        " parameters were given");
}

// The cause is built first so that the thrown error's text and its nested exception match.
void raise_engine(unsigned int code, const char* message, std::string_view prefix) {
    EngineError cause(code, message);
    throw DatabaseError(std::string(prefix) + cause.what(), std::make_exception_ptr(cause));
}

void raise_connection(const Api& api, MYSQL* connection, std::string_view prefix) {
    raise_engine(api.mysql_errno(connection), api.mysql_error(connection), prefix);
}

void raise_statement(const Api& api, MYSQL_STMT* statement) {
    raise_engine(api.mysql_stmt_errno(statement), api.mysql_stmt_error(statement));
}

}  // namespace library_cleaner::mysql_detail
