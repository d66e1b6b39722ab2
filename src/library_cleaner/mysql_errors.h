/*
 * Declares the helpers that throw DatabaseError. Each is [[noreturn]], so a failure branch can end
 * with a call to one of them and needs no return after it.
 */
#pragma once

#include <mysql.h>

#include <cstddef>
#include <string_view>

#include "mysql_client.h"

namespace library_cleaner::mysql_detail {

[[noreturn]] void raise_count_mismatch(std::size_t markers, std::size_t parameters);
[[noreturn]] void raise_engine(unsigned int code, const char* message,
                               std::string_view prefix = {});
[[noreturn]] void raise_connection(const mysql_client::Api& api, MYSQL* connection,
                                   std::string_view prefix = {});
[[noreturn]] void raise_statement(const mysql_client::Api& api, MYSQL_STMT* statement);

}  // namespace library_cleaner::mysql_detail
