#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace test_support {

// A fresh folder under the system's temp folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // `name` is UTF-8 text.
    std::filesystem::path operator/(std::string_view name) const;

  private:
    std::filesystem::path path_;
};

// Runs an SQL script on the file through the engine directly, creating it if needed.
void run_sql(const std::filesystem::path& database, std::string_view script);

// Another program's connection that keeps `database` locked, readers and writers shut out,
// until `release` or the end of its scope.
class HeldLock {
  public:
    explicit HeldLock(const std::filesystem::path& database);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    void release();

  private:
    sqlite3* connection_ = nullptr;
};

// The Sonavelt tables with a few libraries, for tests that need a plausible database.
// Library 1 "Rock" (tracks 10, 11 gone), library 2 " Jazz " (none gone), library 3 "Ärger" (one).
void make_library_database(const std::filesystem::path& database);

// One text line per row of every table, in table and rowid order, to compare whole databases.
std::string dump_tables(const std::filesystem::path& database);

std::string read_file(const std::filesystem::path& file);

// Writes `content` into a new or truncated file.
void write_file(const std::filesystem::path& file, std::string_view content);

// The path as UTF-8, the form the engine takes on every platform.
std::string utf8(const std::filesystem::path& path);

// A path from UTF-8 text; the narrow form is the ANSI code page on Windows.
std::filesystem::path path_from_utf8(std::string_view text);

// Sets an environment variable (UTF-8) for one scope and puts the old value back afterwards.
// On Windows an empty value removes the variable, as the platform does.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace test_support
