#pragma once

#include <mysql.h>

#include <string>

#include "models.h"
#include "mysql_client.h"
#include "mysql_database.h"

namespace library_cleaner::mysql_detail {

enum class ColumnKind { integer, real, decimal, text, bytes };

// The buffers one result column is fetched into.
struct ColumnBuffer {
    ColumnKind kind = ColumnKind::text;
    unsigned long long integer = 0;
    double real = 0;
    std::string text;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
};

void bind_column(const MYSQL_FIELD& field, ColumnBuffer& buffer, MYSQL_BIND& bind);

MySQLDatabase::ColumnForm column_form(const MYSQL_FIELD& field);

// The value of a fetched column, fetched again in full where its text did not fit the buffer.
// With `exact_decimals` a DECIMAL stays the text the server wrote.
Value column_value(const mysql_client::Api& api, MYSQL_STMT* statement, unsigned int column,
                   ColumnBuffer& buffer, bool is_unsigned, bool exact_decimals = false);

}  // namespace library_cleaner::mysql_detail
