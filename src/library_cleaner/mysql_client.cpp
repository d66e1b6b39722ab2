#include "mysql_client.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "database.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace library_cleaner::mysql_client {

namespace {

#ifdef _WIN32
constexpr const char* kMissingClient =
    "MySQL support requires the MySQL client library (MariaDB Connector/C), which could not be "
    "loaded. It comes with the program as libmariadb.dll beside it: install the program again or "
    "unpack its zip again, or install MariaDB Connector/C (64-bit) from mariadb.com.";
#else
constexpr const char* kMissingClient =
    "MySQL support requires the MySQL client library (MariaDB Connector/C), which could not be "
    "loaded. Install it (on Debian or Ubuntu: the package libmariadb3), or on Windows put "
    "libmariadb.dll beside the program.";
#endif

std::vector<std::string> default_file_names() {
#ifdef _WIN32
    return {"libmariadb.dll", "libmysql.dll"};
#else
    return {"libmariadb.so.3"};
#endif
}

struct LoaderState {
    std::mutex mutex;
    std::vector<std::string> file_names = default_file_names();
    std::shared_ptr<const Api> api;
};

LoaderState& state() {
    static LoaderState instance;
    return instance;
}

#ifdef _WIN32
// Where the client may come from, by full path only: beside the program first, then the "lib"
// folders that the installers of MariaDB Connector/C and of MySQL make under Program Files,
// newest names last. Never the current folder or PATH: a libmariadb.dll left there by someone
// else would run inside the program.
std::vector<std::filesystem::path> client_folders() {
    std::vector<std::filesystem::path> folders;
    wchar_t program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    if (length > 0 && length < MAX_PATH * 4) {
        folders.push_back(std::filesystem::path(program).parent_path());
    }
    const wchar_t* program_files = _wgetenv(L"ProgramFiles");
    if (program_files == nullptr || *program_files == L'\0') return folders;
    for (const wchar_t* vendor : {L"MariaDB", L"MySQL"}) {
        std::error_code error;
        std::vector<std::filesystem::path> products;
        for (const auto& product : std::filesystem::directory_iterator(
                 std::filesystem::path(program_files) / vendor, error)) {
            products.push_back(product.path() / L"lib");
        }
        std::sort(products.begin(), products.end());
        folders.insert(folders.end(), products.begin(), products.end());
    }
    return folders;
}
#endif

// The library stays loaded for the life of the process: connections of an earlier load may
// still be open when the test seam switches files.
void* open_library(const std::string& file_name, std::string& failure) {
#ifdef _WIN32
    const std::filesystem::path name(std::u8string(file_name.begin(), file_name.end()));
    DWORD error = ERROR_MOD_NOT_FOUND;
    for (const std::filesystem::path& folder : client_folders()) {
        // The client's own imports come from its folder and the system's, nowhere else.
        HMODULE module =
            LoadLibraryExW((folder / name).c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module != nullptr) return reinterpret_cast<void*>(module);
        if (GetLastError() != ERROR_MOD_NOT_FOUND) error = GetLastError();
    }
    failure = file_name + ": error " + std::to_string(error);
    return nullptr;
#else
    void* library = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) failure = dlerror();
    return library;
#endif
}

void* find_symbol(void* library, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

[[noreturn]] void raise_missing(const std::string& failure) {
    throw DatabaseError(kMissingClient, {FailureReason::Kind::no_client, {}, {}, {}},
                        std::make_exception_ptr(std::runtime_error(failure)));
}

template <typename Function>
void resolve(void* library, const char* name, Function& target) {
    void* symbol = find_symbol(library, name);
    if (symbol == nullptr) raise_missing(std::string("the client lacks the function ") + name);
    target = reinterpret_cast<Function>(symbol);
}

template <typename Function>
void resolve_optional(void* library, const char* name, Function& target) {
    target = reinterpret_cast<Function>(find_symbol(library, name));
}

std::shared_ptr<const Api> load_from(const std::vector<std::string>& file_names) {
    void* library = nullptr;
    // Every attempt is named: the user needs to know which files were looked for.
    std::string failures;
    for (const std::string& file_name : file_names) {
        std::string failure;
        library = open_library(file_name, failure);
        if (library != nullptr) break;
        failures += (failures.empty() ? "" : "; ") + failure;
    }
    if (library == nullptr) {
        raise_missing(failures.empty() ? "no client library file names" : failures);
    }

    auto api = std::make_shared<Api>();
#define LIBRARY_CLEANER_MYSQL_RESOLVE(name) resolve(library, #name, api->name);
    LIBRARY_CLEANER_MYSQL_FUNCTIONS(LIBRARY_CLEANER_MYSQL_RESOLVE)
#undef LIBRARY_CLEANER_MYSQL_RESOLVE
#define LIBRARY_CLEANER_MYSQL_RESOLVE(name) resolve_optional(library, #name, api->name);
    LIBRARY_CLEANER_MYSQL_OPTIONAL_FUNCTIONS(LIBRARY_CLEANER_MYSQL_RESOLVE)
#undef LIBRARY_CLEANER_MYSQL_RESOLVE
    // Explicit, because the implicit initialisation inside mysql_init is not thread-safe.
    if (api->mysql_server_init(0, nullptr, nullptr) != 0) {
        raise_missing("the client library could not be initialised");
    }
    return api;
}

}  // namespace

std::shared_ptr<const Api> load() {
    LoaderState& loader = state();
    std::lock_guard lock(loader.mutex);
    if (!loader.api) loader.api = load_from(loader.file_names);
    return loader.api;
}

void _use_library_files_for_testing(std::vector<std::string> file_names) {
    LoaderState& loader = state();
    std::lock_guard lock(loader.mutex);
    loader.file_names = file_names.empty() ? default_file_names() : std::move(file_names);
    loader.api.reset();
}

}  // namespace library_cleaner::mysql_client
