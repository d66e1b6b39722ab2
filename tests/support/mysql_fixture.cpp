/*
 * Gives the MySQL tests a server that is read once from environment variables, a private database
 * per test that is created and dropped around it, and helpers that fill, inspect and compare that
 * database. MySQLTestDatabase opens a fresh connection for each operation, so run and load_sqlite
 * commit before returning, and dump, which reads through its own session, sees only committed
 * rows. The server's client programs run through a shell. Under Windows that shell is a Unix one
 * reached through wine, and its exit status comes back through a file. The remaining helpers
 * format values, sum session counters and change a server-wide packet limit for the span of one
 * connect.
 */
#include "support/mysql_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "library_cleaner/database.h"
#include "library_cleaner/sqlite_database.h"
#include "support/sqlite_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace test_support {

namespace fs = std::filesystem;
using library_cleaner::DatabaseScope;
using library_cleaner::Integer;
using library_cleaner::MySQLDatabase;
using library_cleaner::Params;
using library_cleaner::Row;
using library_cleaner::Value;

namespace {

std::string required_variable(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as unset, so a blank export fails as loudly as a missing one.
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) +
                                 " is not set: run the MySQL tests through ./scripts/test");
    }
    return value;
}

MySQLServer read_server() {
    // The port text becomes an Integer here, so a bad port surfaces on the first call to
    // mysql_server.
    return MySQLServer{required_variable("CLEANER_TEST_MYSQL_HOST"),
                       Integer(required_variable("CLEANER_TEST_MYSQL_PORT")),
                       required_variable("CLEANER_TEST_MYSQL_USER"),
                       required_variable("CLEANER_TEST_MYSQL_PASSWORD")};
}

std::unique_ptr<MySQLDatabase> connect_to(const std::string& database) {
    const MySQLServer& server = mysql_server();
    // An empty database name gives a connection with no default database.
    return std::make_unique<MySQLDatabase>(server.host, server.port, database, server.user,
                                           server.password);
}

// Test names may hold any character; database names here keep to [a-z0-9_] and 64 characters.
std::string database_name_for_current_test() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string raw =
        test == nullptr ? "fixture" : std::string(test->test_suite_name()) + "_" + test->name();
    // Counts the fixtures made by this process, so two fixtures in one test, or two names cut to
    // the same prefix, still differ.
    static int created = 0;
    std::string suffix = "_" + std::to_string(::getpid()) + "_" + std::to_string(++created);
    std::string name = "ct_";
    for (char c : raw) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        bool upper = c >= 'A' && c <= 'Z';
        // Upper-case letters become lower case and anything else becomes an underscore. For
        // example, suite "Clean" with test "Drops Rows" gives "ct_clean_drops_rows".
        name += keep ? c : upper ? static_cast<char>(c - 'A' + 'a') : '_';
    }
    // Only the prefix is cut, so the suffix stays whole within MySQL's 64-character limit. With
    // process id 4242 and the first fixture, the suffix "_4242_1" has 7 characters, which leaves
    // at most 57 for the prefix.
    return name.substr(0, 64 - suffix.size()) + suffix;
}

std::string mysql_column_type(const std::string& sqlite_type) {
    if (sqlite_type == "INTEGER") return "BIGINT";
    if (sqlite_type == "TEXT") return "TEXT";
    // Any other declared type, such as REAL or an empty one, is stored as BLOB.
    return "BLOB";
}

}  // namespace

const MySQLServer& mysql_server() {
    // The server is read at the first call only. If that read throws, the static stays
    // uninitialized and the next call tries again.
    static const MySQLServer server = read_server();
    return server;
}

MySQLServer plain_mysql_server() {
    MySQLServer server = mysql_server();
    // Copies the first server and replaces one field, so the user and password are shared.
    server.port = Integer(required_variable("CLEANER_TEST_MYSQL_PLAIN_PORT"));
    return server;
}

MySQLServer twin_mysql_server() {
    MySQLServer server = mysql_server();
    server.host = required_variable("CLEANER_TEST_MYSQL_TWIN_HOST");
    return server;
}

std::unique_ptr<MySQLDatabase> mysql_server_connection() {
    return connect_to("");
}

MySQLTestDatabase::MySQLTestDatabase() : name_(database_name_for_current_test()) {
    auto server = mysql_server_connection();
    DatabaseScope scope(*server);
    // Dropping first clears a database left under the same name by an earlier run that never
    // reached its destructor.
    server->execute("DROP DATABASE IF EXISTS `" + name_ + "`");
    server->execute("CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
}

MySQLTestDatabase::~MySQLTestDatabase() {
    // A destructor must not throw, so a failed drop is reported as a test failure instead.
    try {
        auto server = mysql_server_connection();
        DatabaseScope scope(*server);
        server->execute("DROP DATABASE IF EXISTS `" + name_ + "`");
    } catch (const std::exception& error) {
        ADD_FAILURE() << "Could not drop " << name_ << ": " << error.what();
    }
}

std::unique_ptr<MySQLDatabase> MySQLTestDatabase::connection() const {
    return connect_to(name_);
}

void MySQLTestDatabase::run(const std::vector<std::string>& statements) const {
    auto database = connection();
    DatabaseScope scope(*database);
    for (const std::string& statement : statements) database->execute(statement);
    // There is one commit, after the last statement, so dump, on another session, sees the rows
    // only from then on.
    database->commit();
}

void MySQLTestDatabase::load_sqlite(const fs::path& sqlite_file) const {
    library_cleaner::SQLiteDatabase source(sqlite_file);
    DatabaseScope source_scope(source);
    auto target = connection();
    DatabaseScope target_scope(*target);
    for (const Row& table :
         source.fetchall("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        const std::string name = std::get<std::string>(table.at(0));
        std::string columns;
        std::string markers;
        for (const Row& column : source.fetchall("PRAGMA table_info(\"" + name + "\")")) {
            if (!columns.empty()) {
                columns += ", ";
                markers += ", ";
            }
            columns += "`" + std::get<std::string>(column.at(1)) + "` " +
                       mysql_column_type(std::get<std::string>(column.at(2)));
            if (std::get<Integer>(column.at(5)) != 0) columns += " PRIMARY KEY";
            // There is one placeholder per column, in table order, matching the SELECT * below. A
            // table with columns a and b gets "VALUES (%s, %s)".
            markers += "%s";
        }
        target->execute("CREATE TABLE `" + name + "` (" + columns + ")");
        const std::string insert = "INSERT INTO `" + name + "` VALUES (" + markers + ")";
        for (const Row& row : source.fetchall("SELECT * FROM \"" + name + "\"")) {
            // The row's values are bound as SQLite returned them, so their stored types decide
            // what MySQL receives.
            target->execute(insert, Params(row.begin(), row.end()));
        }
    }
    target->commit();
}

std::string MySQLTestDatabase::dump() const {
    auto database = connection();
    DatabaseScope scope(*database);
    std::ostringstream out;
    for (const Row& table : database->fetchall(
             "SELECT table_name FROM information_schema.tables WHERE table_schema=%s AND "
             "table_type='BASE TABLE' ORDER BY table_name",
             {name_})) {
        const std::string table_name = std::get<std::string>(table.at(0));
        out << "[" << table_name << "]\n";
        // ORDER BY 1 sorts by the first column, so the text does not depend on the server's row
        // order.
        for (const Row& row : database->fetchall("SELECT * FROM `" + table_name + "` ORDER BY 1")) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                // Values are joined by "|": a row holding 1 and "a" gives "int:1|text:'a'".
                out << (i == 0 ? "" : "|") << describe_value(row[i]);
            }
            out << "\n";
        }
    }
    return out.str();
}

namespace {

#ifdef _WIN32
// Under wine the server's own client programs are the Linux ones: wine starts a Unix program as a
// process of its own, so the command goes to /bin/sh, with Unix paths.
std::string shell_path(const fs::path& file) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    // The wine export is looked up at run time. Where it is absent, the lookup yields null and the
    // next line throws.
    const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) throw std::runtime_error("the client programs need wine here");
    char* name = unix_name(fs::absolute(file).c_str());
    if (name == nullptr) throw std::runtime_error("no Unix path for " + file.string());
    std::string path = name;
    // The Unix name is copied into path before its buffer is released with HeapFree.
    HeapFree(GetProcessHeap(), 0, name);
    return path;
}

// Wine gives no handle that waits for a Unix program, so the shell leaves the status in a file,
// under a name of its own until it is complete.
int run_shell(const std::string& command) {
    const TempDir folder;
    const std::string status_file = shell_path(folder.path()) + "/status";
    // The status goes to a .part file and is renamed only once written, so the existence of
    // "status" means the number in it is complete.
    const std::string script = command + "; echo $? > '" + status_file + ".part' && mv '" +
                               status_file + ".part' '" + status_file + "'";
    std::wstring line = L"Z:\\bin\\sh -c \"" + path_from_utf8(script).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    // Both handles are closed at once, since the process is never waited on through them.
    CloseHandle(process.hProcess);
    const fs::path status = folder.path() / "status";
    // Polls every 20 ms. After about two minutes without a status the command counts as failed and
    // returns -1, the same value as a failed start.
    for (int waited = 0; !fs::exists(status); waited += 20) {
        if (waited > 120000) return -1;
        Sleep(20);
    }
    // std::stoi skips the newline that echo wrote after the number.
    return std::stoi(read_file(status));
}
#else
std::string shell_path(const fs::path& file) {
    return file.string();
}
int run_shell(const std::string& command) {
    // std::system returns the shell's wait status rather than its exit code, so only 0 compares
    // directly with a program's success.
    return std::system(command.c_str());
}
#endif

}  // namespace

int run_client(const std::string& program, const std::string& options, const std::string& database,
               const std::string& redirect, const fs::path& file) {
    const MySQLServer& server = mysql_server();
    // The password reaches the client through MYSQL_PWD rather than the command line.
    ScopedEnv password("MYSQL_PWD", server.password.c_str());
    // --no-defaults keeps the machine's option files from changing the connection. The file path
    // is single-quoted for the shell, so it must not contain a single quote.
    const std::string command = program + " --no-defaults " + options + " -h " + server.host +
                                " -P " + server.port.str() + " -u " + server.user + " " + database +
                                " " + redirect + " '" + shell_path(file) + "'";
    return run_shell(command);
}

std::string server_dump(const std::string& database, const fs::path& out) {
    // EXPECT_EQ does not stop the test, so the file is still read after a failed dump.
    EXPECT_EQ(run_client("mariadb-dump",
                         "--compact --skip-extended-insert --hex-blob --tz-utc "
                         "--order-by-primary --no-create-info",
                         database, ">", out),
              0);
    return read_file(out);
}

std::string describe_value(const Value& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "NULL"; }
        std::string operator()(const Integer& v) const { return "int:" + v.str(); }
        std::string operator()(double v) const {
            std::ostringstream out;
            // Seventeen significant digits are enough for any double to read back unchanged, so
            // two nearby values never print alike.
            out.precision(17);
            out << "real:" << v;
            return out.str();
        }
        std::string operator()(const std::string& v) const { return "text:'" + v + "'"; }
        std::string operator()(const library_cleaner::Bytes& v) const {
            std::ostringstream out;
            out << "bytes:";
            // Each byte is printed in hex without padding and followed by a space: bytes 0x0A and
            // 0xFF give "bytes:a ff ".
            for (unsigned char c : v.data) out << std::hex << static_cast<int>(c) << ' ';
            return out.str();
        }
    };
    return std::visit(Visitor{}, value);
}

library_cleaner::Integer session_counter_sum(library_cleaner::Database& database,
                                             const std::vector<std::string>& names) {
    std::string list;
    library_cleaner::Params params;
    for (const std::string& name : names) {
        // There is one placeholder per name, bound below rather than spliced into the SQL: names A
        // and B give "IN (%s, %s)".
        list += list.empty() ? "%s" : ", %s";
        params.emplace_back(name);
    }
    const std::string sql =
        "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME IN (" +
        list + ")";
    library_cleaner::Integer sum = 0;
    for (const library_cleaner::Row& row : database.fetchall(sql, params)) {
        // to_integer turns each value, in whatever form the server returns it, into an Integer
        // before it is added.
        sum += library_cleaner::to_integer(row.at(0), "Status counter");
    }
    return sum;
}

void connect_under_packet_limit(MySQLDatabase& connection, long bytes) {
    auto server = mysql_server_connection();
    const DatabaseScope server_scope(*server);
    const library_cleaner::Value limit =
        server->fetchall("SELECT @@GLOBAL.max_allowed_packet").at(0).at(0);
    server->execute("SET GLOBAL max_allowed_packet=%s", {Integer(bytes)});
    std::exception_ptr failure;
    try {
        // A new session takes the global value when it connects, so this connection keeps the
        // small limit after the global is restored.
        connection.connect();
    } catch (...) {
        // The error is held rather than rethrown, so the server's limit is restored before it
        // propagates.
        failure = std::current_exception();
    }
    server->execute("SET GLOBAL max_allowed_packet=%s", {limit});
    if (failure) std::rethrow_exception(failure);
}

}  // namespace test_support
