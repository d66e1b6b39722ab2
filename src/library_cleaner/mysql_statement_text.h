#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace library_cleaner::mysql_detail {

// "%s" outside quoted strings, backquoted names and comments becomes the client's "?" marker.
// Appends the converted text to `out` and returns the number of markers.
std::size_t convert_markers(std::string_view sql, std::string& out);

}  // namespace library_cleaner::mysql_detail
