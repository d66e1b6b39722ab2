#pragma once

#include <exception>
#include <string>
#include <vector>

#include "database.h"

namespace library_cleaner {

// The message of a caught failure, for a message that wraps it.
std::string error_text(const std::exception_ptr& failure);

// "library_1 (MyISAM) and library_3 (Aria)": the tables among `changed` whose storage engine
// cannot undo a change, so that a rollback leaves their changes in place; empty when none.
std::string tables_keeping_changes(const std::vector<Database::TableEngine>& without_rollback,
                                   const std::vector<std::string>& changed);

}  // namespace library_cleaner
