/*
 * Renders failures as text: a caught exception's what(), or "unknown error" for one not derived
 * from std::exception, and a readable list of changed tables whose engine cannot undo a change.
 */
#include "failure_text.h"

#include <algorithm>

namespace library_cleaner {

std::string error_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string tables_keeping_changes(const std::vector<Database::TableEngine>& without_rollback,
                                   const std::vector<std::string>& changed) {
    std::vector<std::string> kept;
    for (const Database::TableEngine& table : without_rollback) {
        if (std::find(changed.begin(), changed.end(), table.table) != changed.end()) {
            kept.push_back(table.table + " (" + table.engine + ")");
        }
    }
    std::string text;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Three kept tables a, b, c become "a, b and c"; the order is that of without_rollback,
        // and tables not in `changed` are left out.
        if (i > 0) text += i + 1 == kept.size() ? " and " : ", ";
        text += kept[i];
    }
    return text;
}

}  // namespace library_cleaner
