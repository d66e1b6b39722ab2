#include "library_cleaner/mysql_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_cleaner/database.h"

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

}  // namespace
