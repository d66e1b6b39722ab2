#include "sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "path_text.h"
#include "private_files.h"

namespace library_cleaner {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// How long each step of waiting for another connection's lock sleeps.
constexpr int kBusyStepMs = 25;
// A scan probes tracks2 once per entry, and the copy reads every page: reading mapped pages
// spares a system call for each.
constexpr const char* kMmapPragma = "PRAGMA mmap_size=1073741824";
// Each prepared statement keeps its own copy of the query plan: a cleanup of thousands of
// libraries would otherwise hold thousands of them until the end of its transaction.
constexpr std::size_t kStatementCacheSize = 64;

// The engine takes file names as UTF-8, whatever the platform's narrow encoding is.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string error_message(sqlite3* handle, int code) {
    return handle != nullptr && sqlite3_errcode(handle) != SQLITE_OK ? sqlite3_errmsg(handle)
                                                                     : sqlite3_errstr(code);
}

EngineError engine_error(sqlite3* handle, int code) {
    return EngineError(code, error_message(handle, code));
}

// The database's path as messages name it.
std::string shown_path(const std::filesystem::path& path) {
    return normalise_path(utf8(path), PathConventions::native());
}

// What an engine failure on the database at `path` is about, where the user can mend it.
std::optional<FailureReason> reason_of(sqlite3* handle, int code,
                                       const std::filesystem::path& path) {
    using Kind = FailureReason::Kind;
    if (path.empty()) return std::nullopt;
    const int extended = handle != nullptr ? sqlite3_extended_errcode(handle) : code;
    switch (code & 0xff) {
        case SQLITE_NOTADB:
            return FailureReason{Kind::not_a_database, shown_path(path), {}, {}};
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return FailureReason{Kind::locked, shown_path(path), {}, {}};
        case SQLITE_READONLY:
            // The journal beside the database cannot be made.
            if (extended == SQLITE_READONLY_DIRECTORY) {
                return FailureReason{Kind::read_only_folder,
                                     shown_path(std::filesystem::absolute(path).parent_path()),
                                     {},
                                     {}};
            }
            return FailureReason{Kind::read_only_file, shown_path(path), {}, {}};
        case SQLITE_CANTOPEN:
            return FailureReason{Kind::cannot_open, shown_path(path), {}, {}};
        default:
            return std::nullopt;
    }
}

// `path`: the database the failure is on, where a user may mend it; empty where none can.
[[noreturn]] void raise_wrapped(sqlite3* handle, int code, const std::filesystem::path& path = {}) {
    EngineError cause = engine_error(handle, code);
    if (std::optional<FailureReason> reason = reason_of(handle, code, path)) {
        throw DatabaseError(cause.what(), std::move(*reason), std::make_exception_ptr(cause));
    }
    throw DatabaseError(cause.what(), std::make_exception_ptr(cause));
}

void bind(sqlite3* handle, sqlite3_stmt* statement, int index, const Value& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(statement, index);
    } else if (const auto* integer = std::get_if<Integer>(&value)) {
        if (*integer >= std::numeric_limits<sqlite3_int64>::min() &&
            *integer <= std::numeric_limits<sqlite3_int64>::max()) {
            rc = sqlite3_bind_int64(statement, index, integer->convert_to<sqlite3_int64>());
        } else {
            // The engine keeps such numbers as reals only; bind one where it is exact.
            auto real = integer->convert_to<double>();
            if (Integer(real) != *integer) {
                throw DatabaseError("Integer parameter too large for SQLite: " + integer->str());
            }
            rc = sqlite3_bind_double(statement, index, real);
        }
    } else if (const auto* real = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    } else {
        const auto& bytes = std::get<Bytes>(value).data;
        rc = sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) raise_wrapped(handle, rc);
}

Value column_value(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return Integer(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_TEXT: {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return std::string(text,
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
        case SQLITE_BLOB: {
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, column));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            return Bytes{size == 0 ? std::string() : std::string(blob, size)};
        }
        default:
            return std::monostate{};
    }
}

// Resets a cached statement on every exit so that it holds no lock between calls.
class ResetGuard {
  public:
    explicit ResetGuard(sqlite3_stmt* statement) : statement_(statement) {}
    ~ResetGuard() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    ResetGuard(const ResetGuard&) = delete;
    ResetGuard& operator=(const ResetGuard&) = delete;

  private:
    sqlite3_stmt* statement_;
};

class BackupGuard {
  public:
    explicit BackupGuard(sqlite3_backup* backup) : backup_(backup) {}
    ~BackupGuard() {
        if (backup_ != nullptr) sqlite3_backup_finish(backup_);
    }
    BackupGuard(const BackupGuard&) = delete;
    BackupGuard& operator=(const BackupGuard&) = delete;

    int finish() noexcept { return sqlite3_backup_finish(std::exchange(backup_, nullptr)); }
    sqlite3_backup* get() const noexcept { return backup_; }

  private:
    sqlite3_backup* backup_;
};

}  // namespace

void SQLiteDatabase::ConnectionCloser::operator()(sqlite3* handle) const noexcept {
    sqlite3_close_v2(handle);
}

void SQLiteDatabase::StatementFinalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

SQLiteDatabase::SQLiteDatabase(std::filesystem::path path, bool read_only)
    : path_(std::move(path)), read_only_(read_only) {}

SQLiteDatabase::~SQLiteDatabase() {
    close();
}

void SQLiteDatabase::connect() {
    using Kind = FailureReason::Kind;
    if (path_.empty()) {
        throw DatabaseError("No SQLite database file was given", {Kind::empty_path, {}, {}, {}});
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path_, error)) {
        const std::string shown = shown_path(path_);
        const std::filesystem::path folder = std::filesystem::absolute(path_, error).parent_path();
        FailureReason reason{Kind::missing_file, shown, {}, {}};
        if (std::filesystem::exists(path_, error)) {
            reason.kind = Kind::not_a_file;
        } else if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
            reason = {Kind::missing_folder, shown_path(folder), {}, {}};
        }
        throw DatabaseError("SQLite database not found: " + shown, std::move(reason));
    }
    std::filesystem::path absolute = std::filesystem::canonical(path_, error);
    if (error) {
        throw DatabaseError("Could not open SQLite database: " + error.message(),
                            {Kind::cannot_open, shown_path(path_), {}, {}},
                            std::make_exception_ptr(
                                std::filesystem::filesystem_error(error.message(), path_, error)));
    }
    std::string uri = file_uri(utf8(absolute), PathConventions::native()) +
                      (read_only_ ? "?mode=ro" : "?mode=rw");
    int flags = SQLITE_OPEN_URI | (read_only_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(uri.c_str(), &raw, flags, nullptr);
    Connection opened(raw);
    if (rc != SQLITE_OK) {
        EngineError cause = engine_error(raw, rc);
        const std::string message = std::string("Could not open SQLite database: ") + cause.what();
        if (std::optional<FailureReason> reason = reason_of(raw, rc, path_)) {
            throw DatabaseError(message, std::move(*reason), std::make_exception_ptr(cause));
        }
        throw DatabaseError(message, std::make_exception_ptr(cause));
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_handler(raw, &SQLiteDatabase::wait_for_lock, this);
    sqlite3_exec(raw, kMmapPragma, nullptr, nullptr, nullptr);
    close();
    connection_ = std::move(opened);
}

int SQLiteDatabase::wait_for_lock(void* self, int attempts) noexcept {
    auto& database = *static_cast<SQLiteDatabase*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) database.wait_began_ = now;
    if (now - database.wait_began_ >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
    // The report is for the user's eyes only; one that fails must not end the wait.
    try {
        if (database.waiting_) database.waiting_();
    } catch (...) {
    }
    sqlite3_sleep(kBusyStepMs);
    return 1;
}

void SQLiteDatabase::close() noexcept {
    statements_.clear();
    connection_.reset();
}

sqlite3* SQLiteDatabase::handle() const {
    if (!connection_) throw DatabaseError("Database is not connected");
    return connection_.get();
}

sqlite3_stmt* SQLiteDatabase::prepared(std::string_view sql, const Params& params) {
    sqlite3* db = handle();
    auto found = std::find_if(statements_.begin(), statements_.end(),
                              [&](const CachedStatement& cached) { return cached.sql == sql; });
    if (found == statements_.end()) {
        std::string key(sql);
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, key.data(), static_cast<int>(key.size()), &raw, &tail);
        Statement statement(raw);
        if (rc != SQLITE_OK) raise_wrapped(db, rc, path_);
        if (raw == nullptr ||
            std::string_view(tail).find_first_not_of(" \t\r\n;") != std::string_view::npos) {
            throw DatabaseError("Exactly one statement must be given at a time");
        }
        if (statements_.size() >= kStatementCacheSize) {
            statements_.erase(std::min_element(
                statements_.begin(), statements_.end(),
                [](const auto& a, const auto& b) { return a.last_used < b.last_used; }));
        }
        statements_.push_back(CachedStatement{std::move(key), std::move(statement)});
        found = std::prev(statements_.end());
    }
    found->last_used = ++statement_uses_;
    sqlite3_stmt* statement = found->statement.get();
    int expected = sqlite3_bind_parameter_count(statement);
    if (static_cast<std::size_t>(expected) != params.size()) {
        throw DatabaseError("Incorrect number of bindings supplied. The statement uses " +
                            std::to_string(expected) + ", and there are " +
                            std::to_string(params.size()) + " supplied.");
    }
    return statement;
}

std::vector<Row> SQLiteDatabase::fetchall(std::string_view sql, const Params& params) {
    sqlite3_stmt* statement = prepared(sql, params);
    ResetGuard reset(statement);
    sqlite3* db = connection_.get();
    for (std::size_t i = 0; i < params.size(); ++i) {
        bind(db, statement, static_cast<int>(i + 1), params[i]);
    }
    const int columns = sqlite3_column_count(statement);
    std::vector<Row> rows;
    for (;;) {
        int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) raise_wrapped(db, rc, path_);
        Row& row = rows.emplace_back();
        row.reserve(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            row.push_back(column_value(statement, column));
        }
    }
    return rows;
}

bool SQLiteDatabase::table_exists(std::string_view name) {
    return !fetchall("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?",
                     {std::string(name)})
                .empty();
}

std::vector<std::string> SQLiteDatabase::views_among(const std::vector<std::string>& tables) {
    std::vector<std::string> views;
    for (const std::string& table : tables) {
        if (!fetchall("SELECT 1 FROM sqlite_master WHERE type='view' AND name=?", {table})
                 .empty()) {
            views.push_back(table);
        }
    }
    return views;
}

std::string SQLiteDatabase::quote(std::string_view identifier) const {
    return "\"" + std::string(validate_table_name(identifier)) + "\"";
}

Integer SQLiteDatabase::execute(std::string_view sql, const Params& params) {
    sqlite3* db = handle();
    if (read_only_) throw DatabaseError("SQLite database was opened in read-only mode");
    sqlite3_stmt* statement = prepared(sql, params);
    ResetGuard reset(statement);
    for (std::size_t i = 0; i < params.size(); ++i) {
        bind(db, statement, static_cast<int>(i + 1), params[i]);
    }
    // Like a DB-API driver: a change opens a transaction that lasts until commit or rollback.
    if (!sqlite3_stmt_readonly(statement) && sqlite3_get_autocommit(db)) {
        int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) raise_wrapped(db, rc, path_);
    }
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) raise_wrapped(db, rc, path_);
    return Integer(sqlite3_changes64(db));
}

// No round trip to save: one row after the other on the one prepared statement.
Integer SQLiteDatabase::execute_many(std::string_view sql, const std::vector<Params>& rows) {
    // Called for its check alone: no rows on a closed connection fail as one row would.
    handle();
    Integer total = 0;
    for (const Params& row : rows) total += execute(sql, row);
    return total;
}

void SQLiteDatabase::end_transaction(const char* sql) {
    if (!connection_ || sqlite3_get_autocommit(connection_.get())) return;
    int rc = sqlite3_exec(connection_.get(), sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    // A commit that waited in vain for readers to finish is one the user can mend.
    if (std::optional<FailureReason> reason = reason_of(connection_.get(), rc, path_)) {
        EngineError cause = engine_error(connection_.get(), rc);
        throw DatabaseError(cause.what(), std::move(*reason), std::make_exception_ptr(cause));
    }
    throw engine_error(connection_.get(), rc);
}

void SQLiteDatabase::begin_write_transaction() {
    sqlite3* db = handle();
    if (read_only_ || !sqlite3_get_autocommit(db)) return;
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raise_wrapped(db, rc, path_);
}

void SQLiteDatabase::commit() {
    end_transaction("COMMIT");
}

void SQLiteDatabase::rollback() {
    end_transaction("ROLLBACK");
}

bool SQLiteDatabase::write_copy(const std::filesystem::path& target) {
    // Held open through the copy, so that a file swapped in under its name is noticed before
    // anything is deleted.
    const NewFile created = create_new_file(target);
    backup_to(target);
    expect_same_file(created.get(), target);
    return true;
}

void SQLiteDatabase::backup_to(const std::filesystem::path& target) {
    // The engine copies nothing from a connection inside a write transaction, which the cleanup
    // holds from its fresh scan on: the pages are read through a connection of their own to the
    // same file, which sees all that is committed.
    const std::string source_path = sqlite3_db_filename(handle(), "main");
    // An absolute path is never taken for a URI, whatever the engine was built with. The folder
    // without links, since the engine refuses a link anywhere in the path: only a link put in
    // place of the file itself is refused.
    const std::filesystem::path absolute = std::filesystem::absolute(target);
    std::string target_path =
        utf8(std::filesystem::weakly_canonical(absolute.parent_path()) / absolute.filename());
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(target_path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    Connection destination(raw);
    if (rc != SQLITE_OK) throw engine_error(raw, rc);
    // The caller puts the whole file on the disk once, after the copy (sync_file_at).
    rc = sqlite3_exec(raw, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw engine_error(raw, rc);
    sqlite3* source = nullptr;
    // Read without a mapping of its own: the connection's mapping already holds the file's
    // pages, and a second one would map all of them again.
    rc = sqlite3_open_v2(source_path.c_str(), &source, SQLITE_OPEN_READONLY, nullptr);
    Connection reader(source);
    if (rc != SQLITE_OK) throw engine_error(source, rc);

    BackupGuard backup(sqlite3_backup_init(raw, "main", source, "main"));
    if (backup.get() == nullptr) throw engine_error(raw, sqlite3_errcode(raw));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        rc = sqlite3_backup_step(backup.get(), -1);
        if (rc == SQLITE_DONE) break;
        bool busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
        if (!busy || std::chrono::steady_clock::now() >= deadline) {
            backup.finish();
            throw engine_error(raw, rc);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    rc = backup.finish();
    if (rc != SQLITE_OK) throw engine_error(raw, rc);
}

}  // namespace library_cleaner
