#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library_cleaner/models.h"
#include "library_cleaner/mysql_database.h"

namespace test_support {

// The server that ./scripts/test starts. Throws when its variables are missing, so that the
// MySQL tests fail instead of passing without a server.
struct MySQLServer {
    std::string host;
    library_cleaner::Integer port;
    std::string user;
    std::string password;
};
const MySQLServer& mysql_server();
// The second server, which offers no TLS; the same user and password.
MySQLServer plain_mysql_server();
// The twin of the first: its port and its host name, at another loopback address.
MySQLServer twin_mysql_server();

// A database of the running test's own on the test server, dropped again at the end; tests run
// in parallel processes, so the name carries the test name and the process id.
class MySQLTestDatabase {
  public:
    MySQLTestDatabase();
    ~MySQLTestDatabase();
    MySQLTestDatabase(const MySQLTestDatabase&) = delete;
    MySQLTestDatabase& operator=(const MySQLTestDatabase&) = delete;

    const std::string& name() const { return name_; }

    // A connection to this database, not yet connected.
    std::unique_ptr<library_cleaner::MySQLDatabase> connection() const;

    // Runs the statements on a connection of their own and commits.
    void run(const std::vector<std::string>& statements) const;

    // Copies every table of an SQLite database file, rows included.
    void load_sqlite(const std::filesystem::path& sqlite_file) const;

    // One line per row of every table, in table and first-column order, as another session
    // sees them: only what was committed.
    std::string dump() const;

  private:
    std::string name_;
};

// A connection without a default database, for statements about whole databases.
std::unique_ptr<library_cleaner::MySQLDatabase> mysql_server_connection();

// Connects `connection` while the server's packet limit is `bytes`, which its session keeps;
// the server's own limit is put back whatever happens.
void connect_under_packet_limit(library_cleaner::MySQLDatabase& connection, long bytes);

// The sum of the named status counters of the connection's own session.
library_cleaner::Integer session_counter_sum(library_cleaner::Database& database,
                                             const std::vector<std::string>& names);

// Runs a client program of the server's as a user would, the password in MYSQL_PWD, with its
// input from `redirect` "<" or its output to ">" `file`.
int run_client(const std::string& program, const std::string& options, const std::string& database,
               const std::string& redirect, const std::filesystem::path& file);

// Every column of every table as the server's own dump tool writes it, TIMESTAMPs in UTC.
std::string server_dump(const std::string& database, const std::filesystem::path& out);

// A readable form of a value for dumps and failure messages.
std::string describe_value(const library_cleaner::Value& value);

}  // namespace test_support
