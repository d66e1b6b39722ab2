#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

namespace library_cleaner::mysql_client {

// Every client function the connection uses. Each value is the type of the function that
// <mysql.h> declares; the library itself is never linked, only loaded when first needed.
#define LIBRARY_CLEANER_MYSQL_FUNCTIONS(X) \
    X(mysql_server_init)                   \
    X(mysql_init)                          \
    X(mysql_options)                       \
    X(mysql_real_connect)                  \
    X(mysql_autocommit)                    \
    X(mysql_commit)                        \
    X(mysql_rollback)                      \
    X(mysql_close)                         \
    X(mysql_errno)                         \
    X(mysql_error)                         \
    X(mysql_get_ssl_cipher)                \
    X(mysql_num_fields)                    \
    X(mysql_fetch_fields)                  \
    X(mysql_free_result)                   \
    X(mysql_stmt_init)                     \
    X(mysql_stmt_prepare)                  \
    X(mysql_stmt_param_count)              \
    X(mysql_stmt_bind_param)               \
    X(mysql_stmt_execute)                  \
    X(mysql_stmt_result_metadata)          \
    X(mysql_stmt_field_count)              \
    X(mysql_stmt_bind_result)              \
    X(mysql_stmt_store_result)             \
    X(mysql_stmt_fetch)                    \
    X(mysql_stmt_fetch_column)             \
    X(mysql_stmt_free_result)              \
    X(mysql_stmt_affected_rows)            \
    X(mysql_stmt_errno)                    \
    X(mysql_stmt_error)                    \
    X(mysql_stmt_close)

// MariaDB's own additions, for bulk execution; null where the client lacks them (libmysql).
#define LIBRARY_CLEANER_MYSQL_OPTIONAL_FUNCTIONS(X) \
    X(mariadb_get_infov)                            \
    X(mysql_stmt_attr_set)

struct Api {
#define LIBRARY_CLEANER_MYSQL_POINTER(name) decltype(&::name) name = nullptr;
    LIBRARY_CLEANER_MYSQL_FUNCTIONS(LIBRARY_CLEANER_MYSQL_POINTER)
    LIBRARY_CLEANER_MYSQL_OPTIONAL_FUNCTIONS(LIBRARY_CLEANER_MYSQL_POINTER)
#undef LIBRARY_CLEANER_MYSQL_POINTER
};

// The client, loaded and initialised on the first call and kept loaded. Without it only this
// call fails, with a DatabaseError that says how to install the client.
std::shared_ptr<const Api> load();

// Test seam: the next load tries these files in order (the usual names when it is empty).
void _use_library_files_for_testing(std::vector<std::string> file_names);

}  // namespace library_cleaner::mysql_client
