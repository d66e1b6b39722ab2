#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

    // How long the server may take: to connect, from the look at its greeting to the end of the
    // login, and to stay silent in the middle of a statement (for each wait to send or to
    // receive). The longest statement of a scan and cleanup of 3 million tracks with libraries of
    // 2 million entries took 50 s on a busy machine; 5 minutes is six times that and longer than
    // the server's own lock wait (50 s), so that a lock wait ends with the server's error.
    struct TimeLimits {
        std::chrono::milliseconds connect{std::chrono::seconds(10)};
        std::chrono::seconds silence{std::chrono::minutes(5)};
    };
    // For the next connect; tests give shorter limits.
    void set_time_limits(TimeLimits limits) noexcept { limits_ = limits; }

    void connect() override;
    void close() noexcept override;
    std::vector<Row> fetchall(std::string_view sql, const Params& params = {}) override;
    bool table_exists(std::string_view name) override;
    std::string quote(std::string_view identifier) const override;
    Integer execute(std::string_view sql, const Params& params = {}) override;
    // On a server that offers bulk execution, one round trip per batch of rows; else per row.
    Integer execute_many(std::string_view sql, const std::vector<Params>& rows) override;
    // Both end the transaction, then give up the locks it held.
    void commit() override;
    void rollback() override;
    // Waits for this program's lock on the database (GET_LOCK), then starts a new transaction,
    // whose reads see all that the previous holder committed.
    void begin_write_transaction() override;
    // A locking read of the entries; first, where a table's engine has no row locks (MyISAM,
    // Aria), LOCK TABLES on the tables the rest of the cleanup uses.
    std::optional<ScanResult> hold_orphaned_entries(const ScanResult& scan) override;
    std::string_view placeholder() const override { return "%s"; }
    // The server as it names itself (its host name and port) and the database.
    DatabaseOrigin origin() override;
    // Reads in UTC, so that TIMESTAMP values do not depend on the session's time zone, and
    // with a locking read, so that the rows stay as read until the cleanup ends.
    std::unique_ptr<DeletedRowsReader> deleted_rows(const ScanResult& scan) override;
    std::string restore_script_head() override;
    void append_restore_script(std::string& out, const DeletedTable& rows) override;
    RestoreTarget restore_target(std::string_view table) override;
    void set_restore_mode(RestoreMode mode) override;
    std::unique_ptr<LibraryReader> library_reader(
        std::vector<std::optional<std::string>> tables) override;
    // From information_schema: the engines that do not support transactions (MyISAM, Aria,
    // MEMORY and the like).
    std::vector<TableEngine> tables_without_rollback(
        const std::vector<std::string>& tables) override;

    std::vector<std::string> views_among(const std::vector<std::string>& tables) override;

    static constexpr std::size_t kDefaultBatchRows = 4000;
    // Bulk execution is on by default; `batch_rows` rows go in each batch.
    void set_bulk_execution(bool enabled, std::size_t batch_rows = kDefaultBatchRows);
    // Whether execute_many sends batches: switched on and offered by the connected server.
    bool bulk_execution() const noexcept { return bulk_enabled_ && server_bulk_ && connection_; }

    // What decides the values a result column arrives as: its type (strings of every length and
    // kind alike), sign, character set and, but for strings, its number of decimals.
    struct ColumnForm {
        int type = 0;
        bool is_unsigned = false;
        unsigned int charset = 0;
        unsigned int decimals = 0;
        bool operator==(const ColumnForm&) const = default;
    };
    // Like fetchall, for a statement that runs only once, such as one that reads many tables: it
    // is not kept prepared, so it pushes no statement out of the cache and holds none on the
    // server. `forms` receives the form of each result column.
    std::vector<Row> fetch_once(std::string_view sql, const Params& params,
                                std::vector<ColumnForm>& forms);
    // Bytes that one batch, of rows or of statement text, may hold on the connected server.
    std::size_t batch_bytes() const noexcept { return batch_bytes_; }

  private:
    // What a failed connection to the server of the fields is about.
    FailureReason reason(FailureReason::Kind kind) const;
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

    // Reads the rows a cleanup deletes with the connection's exact reads.
    class DeletedRowsRead;

    st_mysql* handle() const;
    std::vector<Row> fetch(std::string_view sql, const Params& params, bool exact_decimals);
    Statement prepare(std::string_view sql, std::size_t parameter_count);
    st_mysql_stmt* prepared(std::string_view sql, std::size_t parameter_count);
    st_mysql_stmt* run(std::string_view sql, const Params& params);
    Integer execute_batch(std::string_view sql, const std::vector<Params>& rows, std::size_t begin,
                          std::size_t end);
    // Rows `begin` to `end`, one command each.
    Integer execute_each(std::string_view sql, const std::vector<Params>& rows, std::size_t begin,
                         std::size_t end);

    std::string host_;
    Integer port_;
    std::string database_;
    std::string user_;
    // Kept in memory only, for connect; never part of any message.
    std::string password_;
    TimeLimits limits_;

    // Declared in this order so that statements close before the connection, and the
    // connection before the client that owns its functions is released.
    std::shared_ptr<const mysql_client::Api> api_;
    Connection connection_;
    std::vector<CachedStatement> statements_;
    std::uint64_t statement_uses_ = 0;
    bool bulk_enabled_ = true;
    std::size_t batch_rows_ = kDefaultBatchRows;
    // Found out at connect from the server's capabilities, never from its version text; off
    // for the rest of the session once the server refuses a batch.
    bool server_bulk_ = false;
    // Bytes one batch may hold on the connected server: half its packet limit, at most this.
    static constexpr std::size_t kMaxBatchBytes = 1 << 20;
    std::size_t batch_bytes_ = kMaxBatchBytes;
    // Locks that the transaction holds and its end gives up.
    bool program_lock_ = false;
    bool tables_locked_ = false;
    void release_locks();
    // The session's time zone and sql_mode before a restore set them.
    std::optional<std::pair<Value, Value>> session_before_restore_;
};

}  // namespace library_cleaner
