#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "database.h"

namespace library_cleaner {

// The reason of the first failure along `failure` and the failures it wraps that has one.
std::optional<FailureReason> failure_reason(const std::exception_ptr& failure);

// What to tell the user of `failure` in `language`. For a failure the user can mend: what
// happened, naming the file or server, and what to do, then in brackets the program's own English
// text for whoever must dig further. Any other failure: that text alone.
std::string failure_message(std::string_view language, const std::exception_ptr& failure);

}  // namespace library_cleaner
