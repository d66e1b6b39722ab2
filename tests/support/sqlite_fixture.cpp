#include "support/sqlite_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device random;
    for (;;) {
        path_ = fs::temp_directory_path() / ("cleaner-test-" + std::to_string(random()));
        if (fs::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void run_sql(const fs::path& database, std::string_view script) {
    sqlite3* db = nullptr;
    if (sqlite3_open(database.string().c_str(), &db) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    char* error = nullptr;
    int rc = sqlite3_exec(db, std::string(script).c_str(), nullptr, nullptr, &error);
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(message);
}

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

std::string dump_tables(const fs::path& database) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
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

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace test_support
