/*
 * Test helpers for a temporary folder, SQLite files and the process environment. TempDir picks an
 * unused random folder under the system temp path and removes it with all its contents on
 * destruction. run_sql, make_library_database and dump_tables each open and close their own
 * connection, so every call sees only what is committed in the file. HeldLock instead keeps one
 * connection inside an exclusive transaction until it is released. Paths reach SQLite as UTF-8
 * through utf8 and path_from_utf8. ScopedEnv records a variable's earlier value when built and
 * writes it back when destroyed.
 */
#include "support/sqlite_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace test_support {

namespace fs = std::filesystem;

// create_directory returns false when the name already exists, so a collision just draws another
// random number; other errors throw out of the constructor.
TempDir::TempDir() {
    std::random_device random;
    for (;;) {
        path_ = fs::temp_directory_path() / ("cleaner-test-" + std::to_string(random()));
        if (fs::create_directory(path_)) break;
    }
}

fs::path TempDir::operator/(std::string_view name) const {
    return path_ / path_from_utf8(name);
}

// Owner rights are added back first, so a test that took away write or search rights on the folder
// does not make remove_all fail; errors are swallowed so the destructor never throws.
TempDir::~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

// sqlite3_open creates a missing file. A handle may exist even when opening fails, so it is closed
// before throwing.
void run_sql(const fs::path& database, std::string_view script) {
    sqlite3* db = nullptr;
    if (sqlite3_open(utf8(database).c_str(), &db) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    char* error = nullptr;
    int rc = sqlite3_exec(db, std::string(script).c_str(), nullptr, nullptr, &error);
    // The error text belongs to SQLite and is copied before sqlite3_free releases it and before
    // any throw.
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(message);
}

// BEGIN EXCLUSIVE takes the lock at once rather than at the first write. If either step fails, the
// engine's message is read before the connection closes, because the text belongs to the
// connection.
HeldLock::HeldLock(const fs::path& database) {
    if (sqlite3_open(utf8(database).c_str(), &connection_) != SQLITE_OK ||
        sqlite3_exec(connection_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(connection_);
        sqlite3_close(connection_);
        throw std::runtime_error(message);
    }
}

HeldLock::~HeldLock() {
    release();
}

// Closing ends the open transaction and drops the lock; connection_ becomes null, so the
// destructor's second call closes a null handle, which SQLite treats as a no-op.
void HeldLock::release() {
    sqlite3_close(std::exchange(connection_, nullptr));
}

// tracks2 holds tracks 1 to 3, so the orphans are track_id 10 and 11 in library_1 and 12 in
// library_3, three in all. The row with a NULL track_id is not counted among them.
void make_library_database(const fs::path& database) {
    run_sql(database, R"sql(
        CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY, title TEXT);
        CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
        INSERT INTO tracks2 VALUES (1, 'one'), (2, 'two'), (3, 'three');
        INSERT INTO libraries VALUES (1, 'Rock'), (2, ' Jazz '), (3, 'Ärger');
        CREATE TABLE library_1 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_1 VALUES (1, 1, 'a.mp3'), (2, 10, 'gone.mp3'), (3, NULL, 'x.mp3'),
                                     (4, 11, NULL);
        CREATE TABLE library_2 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_2 VALUES (1, 2, 'b.mp3'), (2, 3, 'c.mp3');
        CREATE TABLE library_3 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_3 VALUES (7, 12, 'Лебедь.flac'), (8, 1, 'a.mp3');
    )sql");
}

// Each cell is written as its SQLite type code, a colon and its text, so NULL (type 5, no text)
// differs from an empty string. For example, row (3, NULL, 'x.mp3') of library_1 becomes
// "1:3|5:|3:x.mp3". A statement that fails to prepare adds a non-fatal test failure and yields no
// rows.
std::string dump_tables(const fs::path& database) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(utf8(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::ostringstream out;
    auto each_row = [&](const std::string& sql, auto&& on_row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db);
            return;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) on_row(statement);
        sqlite3_finalize(statement);
    };
    std::vector<std::string> tables;
    each_row("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", [&](auto* s) {
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    });
    for (const std::string& table : tables) {
        out << "[" << table << "]\n";
        each_row("SELECT * FROM \"" + table + "\" ORDER BY rowid", [&](sqlite3_stmt* s) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const unsigned char* text = sqlite3_column_text(s, i);
                out << (i ? "|" : "") << sqlite3_column_type(s, i) << ":"
                    << (text ? reinterpret_cast<const char*>(text) : "");
            }
            out << "\n";
        });
    }
    sqlite3_close(db);
    return out.str();
}

// A missing or unreadable file yields an empty string, because the stream reads nothing.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode writes the bytes unchanged, with no newline translation; a failed flush throws with
// the path.
void write_file(const fs::path& file, std::string_view content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + utf8(file));
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Building from char8_t makes the bytes count as UTF-8 whatever the narrow code page is.
fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

namespace {

#ifdef _WIN32
std::wstring wide(std::string_view text) {
    return path_from_utf8(text).wstring();
}
#endif

std::optional<std::string> get_variable(const std::string& name) {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(wide(name).c_str());
    if (value == nullptr) return std::nullopt;
    return utf8(fs::path(value));
#else
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

// An empty optional removes the variable: on Windows through an empty value, elsewhere through
// unsetenv. tzset runs afterwards so that a change to TZ reaches later time conversions in this
// process.
void set_variable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
    _tzset();
#else
    value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    tzset();
#endif
}

}  // namespace

// The old value is read before the new one is set, so the destructor can restore it; a null value
// removes the variable for the scope.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name), old_(get_variable(name)) {
    set_variable(name_, value ? std::optional<std::string>(value) : std::nullopt);
}

ScopedEnv::~ScopedEnv() {
    set_variable(name_, old_);
}

}  // namespace test_support
