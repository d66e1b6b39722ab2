#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "models.h"

namespace library_cleaner {

// What the scan reads of one library table: its entry count and its orphaned rows (row id, track
// id, file name), as its own count and orphan statements return them.
struct LibraryReads {
    Value total_entries;
    std::vector<Row> orphaned_rows;
};

// Reads the library tables of one scan; libraries are asked for in scan order.
class LibraryReader {
  public:
    virtual ~LibraryReader() = default;

    // The reads of library `index` of the scan, named `name`, whose table is `table_name`.
    virtual LibraryReads read(std::size_t index, const std::string& name,
                              const std::string& table_name) = 0;

  protected:
    LibraryReader() = default;
    LibraryReader(const LibraryReader&) = delete;
    LibraryReader& operator=(const LibraryReader&) = delete;
};

// The first value of the statement's first row; `what` names it when there is none.
Value first_value(Database& database, const std::string& sql, std::string_view what);

// One library table read with its own statements: existence, count, orphaned rows.
LibraryReads read_library(Database& database, const std::string& name,
                          const std::string& table_name);

// Reads every library with its own statements, through `database`.
class OneLibraryAtATime : public LibraryReader {
  public:
    explicit OneLibraryAtATime(Database& database) : database_(database) {}

    LibraryReads read(std::size_t index, const std::string& name,
                      const std::string& table_name) override;

  private:
    Database& database_;
};

}  // namespace library_cleaner
