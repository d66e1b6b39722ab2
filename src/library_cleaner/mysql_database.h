#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"

struct st_mysql;
struct st_mysql_stmt;

namespace library_cleaner {

namespace mysql_client {
struct Api;
}

class MySQLDatabase : public Database {
  public:
    MySQLDatabase(std::string host, Integer port, std::string database, std::string user,
                  std::string password);
    ~MySQLDatabase() override;

    void connect() override;
    void close() noexcept override;
    std::vector<Row> fetchall(std::string_view sql, const Params& params = {}) override;
    bool table_exists(std::string_view name) override;
    std::string quote(std::string_view identifier) const override;
    Integer execute(std::string_view sql, const Params& params = {}) override;
    void commit() override;
    void rollback() override;
    std::string_view placeholder() const override { return "%s"; }

  private:
    struct ConnectionCloser {
        const mysql_client::Api* api;
        void operator()(st_mysql* connection) const noexcept;
    };
    struct StatementCloser {
        const mysql_client::Api* api;
        void operator()(st_mysql_stmt* statement) const noexcept;
    };
    using Connection = std::unique_ptr<st_mysql, ConnectionCloser>;
    using Statement = std::unique_ptr<st_mysql_stmt, StatementCloser>;

    struct CachedStatement {
        std::string sql;
        bool converted = false;
        Statement statement;
        std::size_t parameter_count = 0;
        std::uint64_t last_used = 0;
    };

    st_mysql* handle() const;
    st_mysql_stmt* prepared(std::string_view sql, std::size_t parameter_count);
    st_mysql_stmt* run(std::string_view sql, const Params& params);

    std::string host_;
    Integer port_;
    std::string database_;
    std::string user_;
    // Kept in memory only, for connect; never part of any message.
    std::string password_;

    // Declared in this order so that statements close before the connection, and the
    // connection before the client that owns its functions is released.
    std::shared_ptr<const mysql_client::Api> api_;
    Connection connection_;
    std::vector<CachedStatement> statements_;
    std::uint64_t statement_uses_ = 0;
};

}  // namespace library_cleaner
