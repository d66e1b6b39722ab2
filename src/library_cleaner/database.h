#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backup_sets.h"
#include "deleted_rows.h"
#include "models.h"

namespace library_cleaner {

// What a failure that the user can mend is about, so that a message in the user's language can
// name the file or server and say what to do.
struct FailureReason {
    enum class Kind {
        empty_path,
        missing_file,
        missing_folder,
        not_a_file,
        cannot_open,
        not_a_database,
        locked,
        read_only_file,
        read_only_folder,
        no_answer,
        unknown_host,
        access_denied,
        unknown_database,
        tls,
        no_client,
    };
    Kind kind;
    // The file or folder as a native path, or the server as host:port.
    std::string subject;
    // For a MySQL login: the user and the database the fields name.
    std::string user;
    std::string database;
};

// The one error kind the system reports; keeps the lower-level failure it wraps, if any. Its
// message is the program's own English text; a failure the user can mend also has its reason.
class DatabaseError : public std::runtime_error {
  public:
    explicit DatabaseError(const std::string& message, std::exception_ptr cause = nullptr)
        : std::runtime_error(message), cause_(std::move(cause)) {}
    DatabaseError(const std::string& message, FailureReason reason,
                  std::exception_ptr cause = nullptr)
        : std::runtime_error(message), cause_(std::move(cause)), reason_(std::move(reason)) {}

    const std::exception_ptr& cause() const noexcept { return cause_; }
    const std::optional<FailureReason>& reason() const noexcept { return reason_; }

  private:
    std::exception_ptr cause_;
    std::optional<FailureReason> reason_;
};

// An engine's own failure, carrying the engine's code and message unchanged.
class EngineError : public std::runtime_error {
  public:
    EngineError(long long code, const std::string& message)
        : std::runtime_error(message), code_(code) {}

    long long code() const noexcept { return code_; }

  private:
    long long code_;
};

class LibraryReader;

// One connection to a library database, of either engine.
class Database {
  public:
    virtual ~Database() = default;

    virtual void connect() = 0;
    // Closing never commits and never throws.
    virtual void close() noexcept = 0;
    virtual std::vector<Row> fetchall(std::string_view sql, const Params& params = {}) = 0;
    virtual bool table_exists(std::string_view name) = 0;
    virtual std::string quote(std::string_view identifier) const = 0;
    virtual Integer execute(std::string_view sql, const Params& params = {}) = 0;
    // Runs the statement once per row of parameters, in order, and returns the rows affected in
    // all; an engine with a round trip per statement may send the rows in batches.
    virtual Integer execute_many(std::string_view sql, const std::vector<Params>& rows) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Begins the transaction that the changes to come belong to and holds a write lock until it
    // ends, so that another cleanup or restore of the database waits until then and sees all
    // this one did. SQLite: the engine's write lock on the whole file; MySQL: a lock of this
    // program's own on the database, which only its cleanups and restores take.
    virtual void begin_write_transaction() {}
    // Holds the orphaned entries of `scan`, read in this transaction, against every other
    // connection until the transaction ends. Where that meant reading them again, returns `scan`
    // without each entry that is no longer there as it was read (gone, another track) or whose
    // track is back; nothing where `scan` holds as it is, so that it need not be copied. By
    // default nothing: the write lock of begin_write_transaction holds the whole database from
    // before the scan.
    virtual std::optional<ScanResult> hold_orphaned_entries(const ScanResult& scan) {
        (void)scan;
        return std::nullopt;
    }
    virtual std::string_view placeholder() const = 0;
    // `waiting` is called on the caller's thread, again and again, while another program's lock
    // keeps this connection waiting. By default never: the engine's client
    // waits within limits of its own.
    virtual void report_waits(std::function<void()> waiting) { (void)waiting; }

    // Which database this connection reads, as a backup set records it.
    virtual DatabaseOrigin origin() = 0;
    // Reads every column of the rows that the cleanup of `scan` is about to delete.
    virtual std::unique_ptr<DeletedRowsReader> deleted_rows(const ScanResult& scan) = 0;
    // The restore file, SQL that the engine's own client replays to put back the deleted rows,
    // each only where it is not there already: the text it begins with, then the statements for
    // one part of a table's rows (no key of which stands in another part), appended to `out`;
    // "COMMIT;" ends it.
    virtual std::string restore_script_head() = 0;
    virtual void append_restore_script(std::string& out, const DeletedTable& rows) = 0;
    // A library table as it is now: its columns and whether it holds each id at most once.
    virtual RestoreTarget restore_target(std::string_view table) = 0;

    // How the session of a restore takes values. `strict` sets it up to take every value back
    // as it was or not at all (MySQL: UTC and a strict sql_mode), `lenient` to take a value that
    // only a lenient sql_mode takes back as it was (an ENUM's empty error value); `off` puts the
    // session back as it was. Nothing to do on an engine without such modes.
    enum class RestoreMode { off, strict, lenient };
    virtual void set_restore_mode(RestoreMode mode) { (void)mode; }

    struct TableEngine {
        std::string table;
        std::string engine;
    };
    // Those of `tables` whose storage engine cannot undo a change, with the engine's name: a
    // rollback leaves their deletions in place. None on an engine whose every table can.
    virtual std::vector<TableEngine> tables_without_rollback(
        const std::vector<std::string>& tables) {
        (void)tables;
        return {};
    }

    // Those of `tables` that are views: rows deleted through one cannot be put back into it.
    virtual std::vector<std::string> views_among(const std::vector<std::string>& tables) = 0;

    // Reads the library tables of one scan. `tables`: each library's table name in scan order, or
    // nothing where only the library's own statements may tell what is wrong with it. By default
    // each library with its own statements, through this connection.
    virtual std::unique_ptr<LibraryReader> library_reader(
        std::vector<std::optional<std::string>> tables);

    // Writes a copy of the whole database into the new file `target` and returns true; returns
    // false, creating nothing, where the engine keeps no file of its own to copy. The copy is on
    // the disk once sync_file_at() has run on it.
    virtual bool write_copy(const std::filesystem::path& target) {
        (void)target;
        return false;
    }

  protected:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
};

// Returns `name` when it is `libraries`, `tracks2` or `library_` and ASCII digits.
std::string_view validate_table_name(std::string_view name);

// Connects on construction and closes on every exit; never commits.
class DatabaseScope {
  public:
    explicit DatabaseScope(Database& database) : database_(database) { database_.connect(); }
    ~DatabaseScope() { database_.close(); }
    DatabaseScope(const DatabaseScope&) = delete;
    DatabaseScope& operator=(const DatabaseScope&) = delete;

    Database& operator*() const noexcept { return database_; }
    Database* operator->() const noexcept { return &database_; }

  private:
    Database& database_;
};

}  // namespace library_cleaner
