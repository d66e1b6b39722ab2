#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace library_cleaner {

// A size for people in `language`: bytes below 1000, else kB, MB, GB or TB of 1000 each (as
// file managers show them), one decimal below 10 ("4,7 MB"), whole above ("470 MB").
std::string size_text(std::string_view language, std::uintmax_t bytes);

}  // namespace library_cleaner
