#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/command_line.h"

namespace library_cleaner::cli {

// The MySQL password: from --mysql-password-file when given (UsageError when others than its
// owner may read the file), else `environment` (SONAVELT_MYSQL_PASSWORD), else `ask` when
// there is a terminal to ask on, else none.
std::string mysql_password(const MySQLConnection& connection,
                           const std::optional<std::string>& environment,
                           const std::function<std::optional<std::string>()>& ask);

}  // namespace library_cleaner::cli
