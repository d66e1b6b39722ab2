#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup_sets.h"
#include "deleted_rows.h"
#include "models.h"
#include "regular_file_reader.h"
#include "text_sink.h"

namespace library_cleaner {

// The backup set's typed record of the deleted rows, "deleted-rows-<stamp>.rows": what the
// program puts back from. Values are typed and length-counted, so no text in it is ever read as
// SQL; its last line holds its length and CRC-32, so a change or a cut is seen before any use.
// Lines, each a keyword and values after single spaces:
//   Sonavelt Library Cleaner backup set 1
//   origin T<engine> T<identity> T<shown>
//   entries I<n>                  entries the cleanup removed
//   library T<name>               one per library, scan order (the head ends here)
//   table T<name> I<columns> I<rows>
//   column T<name> I<flags>       1 written, 2 decimal, 4 enumeration
//   row <value>...                N null, I<digits>, R<16 hex digits of the bits>, T/B text/bytes
//   end I<bytes before this line> I<CRC-32 of them>
// where T and B are followed by the byte count, a colon and the bytes themselves.
std::filesystem::path backup_record_path(const std::filesystem::path& folder,
                                         std::string_view stamp);

class RecordWriter;

// Writes a record into `sink` as it is made: the head on construction, then each table with its
// rows, then the last line with the length and checksum of all before it.
class BackupRecordWriter {
  public:
    BackupRecordWriter(TextSink& sink, const DatabaseOrigin& origin, const ScanResult& scan);
    ~BackupRecordWriter();
    BackupRecordWriter(const BackupRecordWriter&) = delete;
    BackupRecordWriter& operator=(const BackupRecordWriter&) = delete;

    // The table's line and its columns; exactly `rows` rows follow.
    void table(const DeletedTable& table, std::size_t rows);
    void row(const Row& row);
    void finish();

  private:
    std::unique_ptr<RecordWriter> writer_;
};

struct BackupRecord {
    std::optional<DatabaseOrigin> origin;
    Integer entries = 0;
    std::vector<std::string> libraries;
};

// A record read from its file a window at a time, never whole. Construction checks all of it
// (the last line's length and checksum, then the form of every line) and keeps the head and each
// table's columns; read_rows() then reads one table's rows again, part by part. Throws
// DatabaseError for a file this program did not write, or one changed or cut short.
class BackupRecordFile {
  public:
    struct Table {
        DeletedTable table;  // without its rows
        std::size_t rows = 0;
        std::size_t start = 0;  // where its first row's line begins
    };

    explicit BackupRecordFile(const std::filesystem::path& file);
    ~BackupRecordFile();
    BackupRecordFile(const BackupRecordFile&) = delete;
    BackupRecordFile& operator=(const BackupRecordFile&) = delete;

    const BackupRecord& head() const { return head_; }
    const std::vector<Table>& tables() const { return tables_; }
    // Hands the table's rows to `each` in parts of at most `part` rows, in their order.
    void read_rows(const Table& table, std::size_t part,
                   const std::function<void(std::vector<Row>& rows)>& each);
    // Reads the file again and throws unless its checksum still matches its last line.
    void check_unchanged();

  private:
    class Window;

    std::unique_ptr<RegularFileReader> in_;
    std::size_t body_ = 0;
    std::string trailer_;
    BackupRecord head_;
    std::vector<Table> tables_;
};

// The head of the record (origin, entries, libraries) from the start of a file of `file_size`
// bytes; nothing when `prefix` ends before the head does and more is to be read. Throws
// UnreadableFile (not_written_here, changed) for a file whose head is no such head.
std::optional<BackupRecord> read_backup_record_head(std::string_view prefix,
                                                    std::uintmax_t file_size);

}  // namespace library_cleaner
