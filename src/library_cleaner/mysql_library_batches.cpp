#include "mysql_library_batches.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "scan_statements.h"

namespace library_cleaner {

namespace {

constexpr std::size_t kColumnsPerLibrary = 1 + kOrphanColumns.size();
constexpr std::string_view kUnionSeparator = " UNION ALL ";
// By library, then by row id within it, as each library's own statement orders them.
constexpr std::string_view kUnionOrder = " ORDER BY 1, 2";

// The probe's columns for one table: its entry count, then each orphan column over no row,
// which tells its form. One short name for all keeps the column descriptions small.
std::string probe_columns(const std::string& table) {
    std::string columns = "(" + count_statement(table) + ") AS c";
    for (std::string_view column : kOrphanColumns) {
        columns += ", (SELECT " + std::string(column) + " FROM " + table + " AS l LIMIT 0) AS c";
    }
    return columns;
}

// One table's orphan statement as a branch of the union, tagged with its place.
std::string union_branch(const std::string& table) {
    std::string branch = "SELECT %s AS k";
    for (std::string_view column : kOrphanColumns) branch += ", " + std::string(column);
    return branch + " FROM " + table + std::string(kOrphanJoin);
}

// Entries of a library as counted, for the union's limit; a count that is no plain number
// (which the scan then refuses) counts as too many.
std::size_t entries(const Value& count) {
    const auto* integer = std::get_if<Integer>(&count);
    if (integer == nullptr || *integer < 0 || *integer > MySQLLibraryBatches::kMaxEntries) {
        return MySQLLibraryBatches::kMaxEntries + 1;
    }
    return integer->convert_to<std::size_t>();
}

// The place a union row is tagged with. A server may send the tag, a parameter, as its text.
std::optional<std::size_t> place_of(const Value& tag, std::size_t size) {
    std::optional<Integer> place;
    if (const auto* integer = std::get_if<Integer>(&tag)) place = *integer;
    if (const auto* text = std::get_if<std::string>(&tag)) place = integer_from_decimal(*text);
    if (!place || *place < 0 || *place >= size) return std::nullopt;
    return place->convert_to<std::size_t>();
}

std::string joined(const std::vector<std::string>& parts, std::size_t count,
                   std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) text += separator;
        text += parts[i];
    }
    return text;
}

// Libraries from the batches; one that they leave over with its own statements.
class BatchedLibraryReader : public LibraryReader {
  public:
    BatchedLibraryReader(MySQLDatabase& database, std::vector<std::optional<std::string>> tables)
        : database_(database), batches_(database, std::move(tables)) {}

    LibraryReads read(std::size_t index, const std::string& name,
                      const std::string& table_name) override {
        std::optional<LibraryReads> reads = batches_.read(index);
        return reads ? std::move(*reads) : read_library(database_, name, table_name);
    }

  private:
    MySQLDatabase& database_;
    MySQLLibraryBatches batches_;
};

}  // namespace

// A server pays a round trip per statement, so its libraries are read many at a time.
std::unique_ptr<LibraryReader> MySQLDatabase::library_reader(
    std::vector<std::optional<std::string>> tables) {
    return std::make_unique<BatchedLibraryReader>(*this, std::move(tables));
}

MySQLLibraryBatches::MySQLLibraryBatches(MySQLDatabase& database,
                                         std::vector<std::optional<std::string>> tables)
    : database_(database), tables_(std::move(tables)) {}

std::optional<LibraryReads> MySQLLibraryBatches::read(std::size_t index) {
    if (index >= run_begin_ && index - run_begin_ < run_.size()) {
        return std::move(run_[index - run_begin_]);
    }
    if (failures_ >= kMaxFailures || !tables_.at(index)) return std::nullopt;
    const bool probed = index >= window_begin_ && index - window_begin_ < counts_.size();
    if (!probed && !probe(index)) return std::nullopt;
    if (read_run(index)) return std::move(run_.front());
    // Probed but read alone: its table is there and counted, its own statement gives its rows,
    // or the failure that the scan raises here.
    return LibraryReads{counts_[index - window_begin_],
                        database_.fetchall(orphan_statement(database_.quote(*tables_[index])))};
}

bool MySQLLibraryBatches::probe(std::size_t begin) {
    std::vector<std::string> parts;
    std::size_t bytes = std::string_view("SELECT ").size();
    for (std::size_t i = begin; i < tables_.size() && tables_[i] && parts.size() < kMaxLibraries;
         ++i) {
        std::string part = probe_columns(database_.quote(*tables_[i]));
        bytes += part.size() + 2;
        if (bytes > database_.batch_bytes()) break;
        parts.push_back(std::move(part));
    }
    if (parts.size() < 2) return false;
    for (std::size_t size = parts.size(); size >= 2; size /= 2) {
        if (try_probe(begin, "SELECT " + joined(parts, size, ", "), size)) return true;
    }
    ++failures_;
    return false;
}

bool MySQLLibraryBatches::try_probe(std::size_t begin, const std::string& sql, std::size_t size) {
    std::vector<MySQLDatabase::ColumnForm> forms;
    std::vector<Row> rows;
    try {
        rows = database_.fetch_once(sql, {}, forms);
    } catch (const DatabaseError&) {
        return false;
    }
    if (rows.size() != 1 || rows[0].size() != size * kColumnsPerLibrary ||
        forms.size() != rows[0].size()) {
        return false;
    }
    window_begin_ = begin;
    counts_.clear();
    forms_.clear();
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t first = i * kColumnsPerLibrary;
        counts_.push_back(std::move(rows[0][first]));
        forms_.push_back({forms[first + 1], forms[first + 2], forms[first + 3]});
    }
    return true;
}

bool MySQLLibraryBatches::read_run(std::size_t begin) {
    const std::size_t first = begin - window_begin_;
    std::vector<std::string> branches;
    std::size_t total_entries = 0;
    std::size_t bytes = kUnionOrder.size();
    for (std::size_t i = first; i < counts_.size() && branches.size() < kMaxLibraries; ++i) {
        // Branches of one form: the union then keeps that form, and with it every value.
        if (forms_[i] != forms_[first]) break;
        total_entries += entries(counts_[i]);
        if (total_entries > kMaxEntries) break;
        std::string branch = union_branch(database_.quote(*tables_[window_begin_ + i]));
        bytes += branch.size() + kUnionSeparator.size();
        if (bytes > database_.batch_bytes()) break;
        branches.push_back(std::move(branch));
    }
    if (branches.size() < 2) return false;
    for (std::size_t size = branches.size(); size >= 2; size /= 2) {
        if (try_run(begin, joined(branches, size, kUnionSeparator) + std::string(kUnionOrder),
                    size)) {
            return true;
        }
    }
    ++failures_;
    return false;
}

bool MySQLLibraryBatches::try_run(std::size_t begin, const std::string& sql, std::size_t size) {
    Params tags;
    for (std::size_t i = 0; i < size; ++i) tags.emplace_back(Integer(i));
    std::vector<MySQLDatabase::ColumnForm> forms;
    std::vector<Row> rows;
    try {
        rows = database_.fetch_once(sql, tags, forms);
    } catch (const DatabaseError&) {
        return false;
    }
    const Forms& expected = forms_[begin - window_begin_];
    if (forms.size() != kColumnsPerLibrary ||
        !std::equal(expected.begin(), expected.end(), forms.begin() + 1)) {
        return false;
    }
    std::vector<LibraryReads> reads(size);
    for (std::size_t i = 0; i < size; ++i) {
        reads[i].total_entries = counts_[begin - window_begin_ + i];
    }
    for (Row& row : rows) {
        const std::optional<std::size_t> place = place_of(row.at(0), size);
        if (!place) return false;
        reads[*place].orphaned_rows.emplace_back(std::make_move_iterator(row.begin() + 1),
                                                 std::make_move_iterator(row.end()));
    }
    run_begin_ = begin;
    run_ = std::move(reads);
    return true;
}

}  // namespace library_cleaner
