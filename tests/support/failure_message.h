#pragma once

#include <string>

#include "library_cleaner/database.h"

namespace test_support {

// The message of the `Error` that `action` raises, or "no error" when it raises none.
template <typename Error = library_cleaner::DatabaseError, typename Action>
std::string failure_message(Action&& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace test_support
