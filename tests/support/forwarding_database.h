/*
 * Passes each Database call unchanged to the connection it wraps, so that a test subclass
 * overrides only the calls it watches or disturbs while the rest act on the real database. The
 * wrapped database is held by reference, not owned, so it must outlive the forwarder, and
 * connecting or closing through either one acts on the same connection. A subclass does its own
 * step first and then calls inner_ to get the real behaviour, as the overrides here do with
 * nothing added.
 */
#pragma once

#include "library_cleaner/database.h"
#include "library_cleaner/library_reader.h"

namespace test_support {

// Passes every call on to a real connection; tests override what they watch or disturb.
class ForwardingDatabase : public library_cleaner::Database {
  public:
    // `inner` must stay alive for as long as this object is used.
    explicit ForwardingDatabase(library_cleaner::Database& inner) : inner_(inner) {}

    void connect() override { inner_.connect(); }
    // Forwarding keeps the noexcept promise only because the inner close makes the same promise.
    void close() noexcept override { inner_.close(); }
    std::vector<library_cleaner::Row> fetchall(std::string_view sql,
                                               const library_cleaner::Params& params) override {
        return inner_.fetchall(sql, params);
    }
    bool table_exists(std::string_view name) override { return inner_.table_exists(name); }
    std::string quote(std::string_view identifier) const override {
        return inner_.quote(identifier);
    }
    library_cleaner::Integer execute(std::string_view sql,
                                     const library_cleaner::Params& params) override {
        return inner_.execute(sql, params);
    }
    library_cleaner::Integer execute_many(
        std::string_view sql, const std::vector<library_cleaner::Params>& rows) override {
        return inner_.execute_many(sql, rows);
    }
    void commit() override { inner_.commit(); }
    void rollback() override { inner_.rollback(); }
    void begin_write_transaction() override { inner_.begin_write_transaction(); }
    std::optional<library_cleaner::ScanResult> hold_orphaned_entries(
        const library_cleaner::ScanResult& scan) override {
        return inner_.hold_orphaned_entries(scan);
    }
    std::string_view placeholder() const override { return inner_.placeholder(); }
    library_cleaner::DatabaseOrigin origin() override { return inner_.origin(); }
    std::unique_ptr<library_cleaner::DeletedRowsReader> deleted_rows(
        const library_cleaner::ScanResult& scan) override {
        return inner_.deleted_rows(scan);
    }
    std::string restore_script_head() override { return inner_.restore_script_head(); }
    void append_restore_script(std::string& out,
                               const library_cleaner::DeletedTable& rows) override {
        inner_.append_restore_script(out, rows);
    }
    library_cleaner::RestoreTarget restore_target(std::string_view table) override {
        return inner_.restore_target(table);
    }
    void set_restore_mode(RestoreMode mode) override { inner_.set_restore_mode(mode); }
    std::vector<TableEngine> tables_without_rollback(
        const std::vector<std::string>& tables) override {
        return inner_.tables_without_rollback(tables);
    }
    std::vector<std::string> views_among(const std::vector<std::string>& tables) override {
        return inner_.views_among(tables);
    }
    std::unique_ptr<library_cleaner::LibraryReader> library_reader(
        std::vector<std::optional<std::string>> tables) override {
        return inner_.library_reader(std::move(tables));
    }
    bool write_copy(const std::filesystem::path& target) override {
        return inner_.write_copy(target);
    }

  protected:
    // Protected so that subclasses can reach the real connection after their own step.
    library_cleaner::Database& inner_;
};

}  // namespace test_support
