// The command-line program: scan, clean, list and restore without a window.
#include <filesystem>
#include <string>
#include <vector>

#include "cli/program.h"
#include "library_cleaner/dll_search.h"

#ifdef _WIN32
// The arguments as the system holds them, UTF-16, so that any name arrives whole.
int wmain(int argc, wchar_t** argv) {
    library_cleaner::restrict_dll_search();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::u8string utf8 = std::filesystem::path(argv[i]).u8string();
        arguments.emplace_back(utf8.begin(), utf8.end());
    }
    return library_cleaner::cli::run_program(arguments);
}
#else
int main(int argc, char** argv) {
    return library_cleaner::cli::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
