#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// A fresh folder under the system's temp folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Runs an SQL script on the file through the engine directly, creating it if needed.
void run_sql(const std::filesystem::path& database, std::string_view script);

// The Sonavelt tables with a few libraries, for tests that need a plausible database.
// Library 1 "Rock" (tracks 10, 11 gone), library 2 " Jazz " (none gone), library 3 "Ärger" (one).
void make_library_database(const std::filesystem::path& database);

// One text line per row of every table, in table and rowid order, to compare whole databases.
std::string dump_tables(const std::filesystem::path& database);

std::string read_file(const std::filesystem::path& file);

}  // namespace test_support
