#pragma once

namespace library_cleaner {

// Windows: DLLs loaded by name come only from the program's folder and the system's, never from
// the current folder or PATH, where anyone may have left a file of that name. Called first
// thing by every Windows program; throws std::system_error when Windows refuses.
void restrict_dll_search();

}  // namespace library_cleaner
