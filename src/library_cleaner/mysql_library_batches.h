#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "library_reader.h"
#include "models.h"
#include "mysql_database.h"

namespace library_cleaner {

// Reads the library tables of a scan on a MySQL server many in one statement, since every
// statement costs a round trip (two: prepare, execute). A window of libraries is probed in one
// statement: it fails unless every table and column is there, and it returns every entry count
// and the form of every orphan column. Then a UNION ALL of their orphan statements, each branch
// tagged with its place, ordered by place and row id, returns their orphaned rows, for runs of
// libraries whose columns have one form, which the union then keeps, so that every value
// arrives exactly as from the library's own statement. Where a batch fails, smaller ones are
// tried; a library left over takes its own statements, which raise what the scan raises there.
class MySQLLibraryBatches {
  public:
    // `tables`: each library's table name in scan order, or nothing where only the library's own
    // statements may tell what is wrong with it.
    MySQLLibraryBatches(MySQLDatabase& database, std::vector<std::optional<std::string>> tables);

    // The reads of library `index`, or nothing where it takes its own statements. Libraries are
    // asked for in scan order.
    std::optional<LibraryReads> read(std::size_t index);

    // Libraries in one statement: each brings four table references to the probe and two to the
    // union, which the server opens together.
    static constexpr std::size_t kMaxLibraries = 100;
    // Entries, as counted, of the libraries of one union. The server sorts its rows in a
    // temporary table, which should stay in memory (16 MiB by default: some 4,000 rows with a
    // file name of VARCHAR(1024)), and the client holds them at once. A library above it alone
    // reads its rows with its own statement, in the order of its key.
    static constexpr std::size_t kMaxEntries = 20000;
    // After this many batches that failed down to a single library, the rest of the scan reads
    // library by library.
    static constexpr int kMaxFailures = 3;

  private:
    using Forms = std::array<MySQLDatabase::ColumnForm, 3>;

    // Probes the window from `begin`; false where it takes a library alone.
    bool probe(std::size_t begin);
    bool try_probe(std::size_t begin, const std::string& sql, std::size_t size);
    // Reads the orphaned rows of the run from `begin`; false where it takes a library alone.
    bool read_run(std::size_t begin);
    bool try_run(std::size_t begin, const std::string& sql, std::size_t size);

    MySQLDatabase& database_;
    std::vector<std::optional<std::string>> tables_;
    int failures_ = 0;
    // The probed window: each library's entry count and the forms of its orphan columns.
    std::size_t window_begin_ = 0;
    std::vector<Value> counts_;
    std::vector<Forms> forms_;
    // The libraries read by the last union, handed out one by one.
    std::size_t run_begin_ = 0;
    std::vector<LibraryReads> run_;
};

}  // namespace library_cleaner
