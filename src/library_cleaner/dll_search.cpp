/*
 * Limits where Windows looks for DLLs loaded by name to its default directories, and turns a
 * refusal into std::system_error with GetLastError's code.
 */
#include "dll_search.h"

#include <windows.h>

#include <system_error>

namespace library_cleaner {

void restrict_dll_search() {
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "SetDefaultDllDirectories");
    }
}

}  // namespace library_cleaner
