#pragma once

#include <string>
#include <string_view>

namespace library_cleaner::win32 {

// The view speaks UTF-8 with the flow and UTF-16 with the system.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace library_cleaner::win32
