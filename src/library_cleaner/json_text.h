#pragma once

#include <string>
#include <string_view>

namespace library_cleaner {

// Appends `text` as a JSON string, the form of the backup report: non-ASCII stays as itself,
// each maximal ill-formed subpart of invalid UTF-8 becomes one U+FFFD.
void append_json_string(std::string& out, std::string_view text);

}  // namespace library_cleaner
