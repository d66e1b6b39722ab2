#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"

struct sqlite3;
struct sqlite3_stmt;

namespace library_cleaner {

class SQLiteDatabase : public Database {
  public:
    explicit SQLiteDatabase(std::filesystem::path path, bool read_only = true);
    ~SQLiteDatabase() override;

    void connect() override;
    void close() noexcept override;
    std::vector<Row> fetchall(std::string_view sql, const Params& params = {}) override;
    bool table_exists(std::string_view name) override;
    std::string quote(std::string_view identifier) const override;
    Integer execute(std::string_view sql, const Params& params = {}) override;
    Integer execute_many(std::string_view sql, const std::vector<Params>& rows) override;
    void commit() override;
    void rollback() override;
    // BEGIN IMMEDIATE. A read-only connection takes no lock, and fails at its first change.
    void begin_write_transaction() override;
    std::string_view placeholder() const override { return "?"; }
    // While another connection's lock lasts, for up to five seconds.
    void report_waits(std::function<void()> waiting) override { waiting_ = std::move(waiting); }
    // The file as opened, absolute and with every link resolved.
    DatabaseOrigin origin() override;
    std::unique_ptr<DeletedRowsReader> deleted_rows(const ScanResult& scan) override;
    std::string restore_script_head() override;
    void append_restore_script(std::string& out, const DeletedTable& rows) override;
    RestoreTarget restore_target(std::string_view table) override;
    std::vector<std::string> views_among(const std::vector<std::string>& tables) override;
    // The file's own pages, through the online backup API.
    bool write_copy(const std::filesystem::path& target) override;

    // Copies the whole main database, as committed, into `target` with the online backup API;
    // the copy is not yet synced to the disk.
    void backup_to(const std::filesystem::path& target);

  private:
    struct ConnectionCloser {
        void operator()(sqlite3* handle) const noexcept;
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };
    using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
    using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

    struct CachedStatement {
        std::string sql;
        Statement statement;
        std::uint64_t last_used = 0;
    };

    // The engine's busy handler: waits in short steps, reporting each, until the time is up.
    static int wait_for_lock(void* self, int attempts) noexcept;
    sqlite3* handle() const;
    sqlite3_stmt* prepared(std::string_view sql, const Params& params);
    void end_transaction(const char* sql);

    std::filesystem::path path_;
    bool read_only_;
    // Statements are prepared once per connection: the cleanup repeats one DELETE per entry.
    // Only the most recently used are kept, since each library brings statements of its own.
    // Declared after the connection so that they are finalized before it closes.
    Connection connection_;
    std::vector<CachedStatement> statements_;
    std::uint64_t statement_uses_ = 0;
    std::function<void()> waiting_;
    std::chrono::steady_clock::time_point wait_began_;
};

}  // namespace library_cleaner
