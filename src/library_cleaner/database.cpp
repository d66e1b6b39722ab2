#include "database.h"

#include <algorithm>

#include "library_reader.h"

namespace library_cleaner {

std::string_view validate_table_name(std::string_view name) {
    // A plain loop: a pattern matcher recurses per character, and an id can be very long.
    constexpr std::string_view kPrefix = "library_";
    const bool allowed = name == "libraries" || name == "tracks2" ||
                         (name.size() > kPrefix.size() && name.starts_with(kPrefix) &&
                          std::all_of(name.begin() + kPrefix.size(), name.end(),
                                      [](char c) { return c >= '0' && c <= '9'; }));
    if (!allowed) throw DatabaseError("Unsafe or unexpected table name: " + std::string(name));
    return name;
}

std::unique_ptr<LibraryReader> Database::library_reader(
    std::vector<std::optional<std::string>> tables) {
    (void)tables;
    return std::make_unique<OneLibraryAtATime>(*this);
}

}  // namespace library_cleaner
