#include "library_cleaner/mysql_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "library_cleaner/database.h"
#include "support/sqlite_fixture.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

#include "library_cleaner/dll_search.h"
#endif

namespace {

using library_cleaner::DatabaseError;
namespace mysql_client = library_cleaner::mysql_client;

// The cause's text of the missing-client error that loading raises.
std::string missing_client_cause() {
    try {
        mysql_client::load();
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("MySQL support requires"), std::string::npos);
        try {
            std::rethrow_exception(error.cause());
        } catch (const std::exception& cause) {
            return cause.what();
        }
    }
    return "no error";
}

class MySQLClientLoader : public ::testing::Test {
  protected:
    ~MySQLClientLoader() override { mysql_client::_use_library_files_for_testing({}); }
};

TEST_F(MySQLClientLoader, NamesEveryFileItTriedWhenNoneLoads) {
#ifdef _WIN32
    // No client DLL exists under wine: the usual names are the case to check.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"cleaner-absent-a.dll", "cleaner-absent-b.dll"},
    };
    const std::vector<std::vector<std::string>> named = {
        {"libmariadb.dll", "libmysql.dll"},
        {"cleaner-absent-a.dll", "cleaner-absent-b.dll"},
    };
#else
    const std::vector<std::vector<std::string>> cases = {
        {"libcleaner-absent-a.so.0", "libcleaner-absent-b.so.0"},
    };
    const std::vector<std::vector<std::string>> named = cases;
#endif
    for (std::size_t i = 0; i < cases.size(); ++i) {
        mysql_client::_use_library_files_for_testing(cases[i]);
        const std::string cause = missing_client_cause();
        for (const std::string& file : named[i]) {
            EXPECT_NE(cause.find(file), std::string::npos) << cause;
        }
    }
}

#ifdef _WIN32
// The installers of MariaDB Connector/C and MySQL put the client under Program Files, off the
// search path. Any DLL stands in for it: found, it is then refused for lacking the client's
// functions, which only a file that was found can be.
TEST_F(MySQLClientLoader, LooksInTheFoldersTheClientInstallersUse) {
    namespace fs = std::filesystem;
    const test_support::TempDir program_files;
    const test_support::ScopedEnv folder("ProgramFiles",
                                         test_support::utf8(program_files.path()).c_str());
    mysql_client::_use_library_files_for_testing({"libmariadb.dll"});
    EXPECT_NE(missing_client_cause().find("libmariadb.dll: error 126"), std::string::npos);

    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    for (const char* product : {"MariaDB/MariaDB Connector C 64-bit", "MySQL/MySQL Server 8.0"}) {
        const fs::path lib = program_files / product / "lib";
        fs::create_directories(lib);
        fs::copy_file(fs::path(system) / L"version.dll", lib / "libmariadb.dll");
        mysql_client::_use_library_files_for_testing({"libmariadb.dll"});
        EXPECT_NE(missing_client_cause().find("the client lacks the function"), std::string::npos)
            << product;
        // A loaded library may not be removable on Windows; the next product needs its own.
        std::error_code ignored;
        fs::remove_all(program_files.path() / fs::path(product).parent_path(), ignored);
    }
}

// Makes `folder` the current folder for one scope.
class ScopedCurrentFolder {
  public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder)
        : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentFolder() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  private:
    std::filesystem::path old_;
};

// A DLL that marks its own loading, left as `name` in the current folder and in a folder on
// PATH: whatever the loading below does, neither copy may run. The same DLL under Program Files
// shows that the mark works.
struct PlantedDlls {
    explicit PlantedDlls(const std::string& name)
        : current_file(current.path() / name), path_file(on_path.path() / name) {
        for (const std::filesystem::path& file : {current_file, path_file}) {
            std::filesystem::copy_file(PLANTED_DLL_PATH, file);
        }
    }
    static bool loaded(const std::filesystem::path& file) {
        return std::filesystem::exists(file.wstring() + L".loaded");
    }

    test_support::TempDir current;
    test_support::TempDir on_path;
    std::filesystem::path current_file;
    std::filesystem::path path_file;
};

TEST_F(MySQLClientLoader, NeverLoadsAClientLeftInTheCurrentFolderOrOnPath) {
    PlantedDlls planted("libmariadb.dll");
    const test_support::TempDir program_files;
    const test_support::ScopedEnv folder("ProgramFiles",
                                         test_support::utf8(program_files.path()).c_str());
    const std::string path = test_support::utf8(planted.on_path.path()) + ";" +
                             (std::getenv("PATH") == nullptr ? "" : std::getenv("PATH"));
    const test_support::ScopedEnv search_path("PATH", path.c_str());
    const ScopedCurrentFolder current(planted.current.path());

    mysql_client::_use_library_files_for_testing({"libmariadb.dll"});
    EXPECT_NE(missing_client_cause().find("libmariadb.dll: error 126"), std::string::npos);
    EXPECT_FALSE(PlantedDlls::loaded(planted.current_file));
    EXPECT_FALSE(PlantedDlls::loaded(planted.path_file));

    const std::filesystem::path installed =
        program_files.path() / "MariaDB" / "MariaDB Connector C 64-bit" / "lib" / "libmariadb.dll";
    std::filesystem::create_directories(installed.parent_path());
    std::filesystem::copy_file(PLANTED_DLL_PATH, installed);
    mysql_client::_use_library_files_for_testing({"libmariadb.dll"});
    EXPECT_NE(missing_client_cause().find("the client lacks the function"), std::string::npos);
    EXPECT_TRUE(PlantedDlls::loaded(installed));
}

// What the programs call first: after it, a DLL loaded by its bare name never comes from the
// current folder or PATH.
TEST(DllSearch, BareNamesNoLongerReachTheCurrentFolderOrPath) {
    PlantedDlls planted("cleaner-planted.dll");
    const std::string path = test_support::utf8(planted.on_path.path()) + ";" +
                             (std::getenv("PATH") == nullptr ? "" : std::getenv("PATH"));
    const test_support::ScopedEnv search_path("PATH", path.c_str());
    const ScopedCurrentFolder current(planted.current.path());

    library_cleaner::restrict_dll_search();
    HMODULE module = LoadLibraryW(L"cleaner-planted.dll");
    if (module != nullptr) FreeLibrary(module);
    EXPECT_EQ(module, nullptr);
    EXPECT_FALSE(PlantedDlls::loaded(planted.current_file));
    EXPECT_FALSE(PlantedDlls::loaded(planted.path_file));
}
#endif

}  // namespace
