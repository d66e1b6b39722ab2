#include "database.h"

#include <regex>

namespace library_cleaner {

std::string_view validate_table_name(std::string_view name) {
    static const std::regex allowed("libraries|tracks2|library_[0-9]+");
    if (!std::regex_match(name.begin(), name.end(), allowed)) {
        throw DatabaseError("Unsafe or unexpected table name: " + std::string(name));
    }
    return name;
}

}  // namespace library_cleaner
