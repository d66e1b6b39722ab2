/*
 * Writes and reads the backup set's typed record of deleted rows. RecordWriter appends lines to a
 * PieceBuffer's text, and that buffer feeds CountedSink, so the final end line can carry the byte
 * count and CRC-32 of everything before it. BackupRecordFile first checks that trailer against the
 * file. It then walks every line through Window, which gives a RecordReader a buffered slice and
 * grows that slice whenever parsing throws EndOfText, and it remembers where each table's rows
 * begin so read_rows can parse them again in parts. read_backup_record_head parses only the head
 * from a prefix and returns nothing while more bytes are needed.
 */
#include "backup_record.h"

#include <algorithm>
#include <boost/crc.hpp>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "database.h"
#include "regular_file_reader.h"

namespace library_cleaner {

namespace {

// The first line with its line end. It is written and read without the end, because line() puts a
// '\n' before each later line; the constructor compares it whole against the file's first bytes.
constexpr std::string_view kFirstLine = "Sonavelt Library Cleaner backup set 1\n";

// Bits of a column's flags number. When the record is read, any flags value above their sum, 7, is
// rejected as malformed.
enum ColumnFlag : unsigned { kWritten = 1, kDecimal = 2, kEnumeration = 4 };

}  // namespace

// Builds the record's text in out_, the buffer's string. A line end goes before every line except
// the first, so the text has no trailing line end until finish().
class RecordWriter {
  public:
    explicit RecordWriter(TextSink& sink)
        : counted_(sink), buffer_(counted_), out_(buffer_.text()) {}

    void line(std::string_view keyword) {
        if (started_) out_ += '\n';
        started_ = true;
        out_ += keyword;
    }
    // Length-prefixed form of tag, byte count, colon and raw bytes. For example "ab" becomes "
    // T2:ab", so spaces, colons or line ends inside a value need no escaping.
    void text(std::string_view value, char tag = 'T') {
        out_ += ' ';
        out_ += tag;
        out_ += std::to_string(value.size());
        out_ += ':';
        out_ += value;
    }
    void integer(const Integer& value) {
        out_ += " I";
        append_decimal(out_, value);
    }
    void integer(std::size_t value) {
        out_ += " I";
        out_ += std::to_string(value);
    }
    void value(const Value& value) {
        if (const auto* integer = std::get_if<Integer>(&value)) {
            this->integer(*integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            // The bits themselves: a real comes back bit for bit.
            std::uint64_t bits = 0;
            std::memcpy(&bits, real, sizeof bits);
            char digits[17];
            // Sixteen hex digits, most significant first. Each pass writes the low nibble into the
            // rightmost free slot and then shifts, so 1.0, whose bits are 0x3ff0000000000000,
            // becomes " R3ff0000000000000".
            for (int i = 15; i >= 0; --i, bits >>= 4) digits[i] = "0123456789abcdef"[bits & 0xF];
            digits[16] = '\0';
            out_ += " R";
            out_ += digits;
        } else if (const auto* string = std::get_if<std::string>(&value)) {
            text(*string);
        } else if (const auto* bytes = std::get_if<Bytes>(&value)) {
            text(bytes->data, 'B');
        } else {
            out_ += " N";
        }
    }
    void item_done() { buffer_.item_done(); }
    // The last line: the length and checksum of all before it.
    void finish() {
        // This line end belongs to the counted body. The trailer's numbers are taken from counted_
        // only after this flush, so they must cover every byte up to and including it, which is
        // what check_unchanged recomputes as body_.
        out_ += '\n';
        buffer_.flush();
        out_ += "end I" + std::to_string(counted_.length) + " I" +
                std::to_string(counted_.crc.checksum()) + "\n";
        buffer_.flush();
    }

  private:
    // Counts and checksums what passes on to the file.
    struct CountedSink : TextSink {
        explicit CountedSink(TextSink& sink) : next(sink) {}
        void write(std::string_view piece) override {
            crc.process_bytes(piece.data(), piece.size());
            length += piece.size();
            next.write(piece);
        }
        TextSink& next;
        boost::crc_32_type crc;
        std::size_t length = 0;
    };

    // Declaration order matters: counted_ must exist before buffer_ is built on it, and buffer_
    // must exist before out_ binds to its text.
    CountedSink counted_;
    PieceBuffer buffer_;
    std::string& out_;
    bool started_ = false;
};

namespace {

// Thrown where the text ends before the record does.
struct EndOfText {};

// Parses one item from a slice of the record. Running out of text throws EndOfText, which a caller
// with more of the file treats as a request for more bytes. Anything that more text cannot make
// valid throws DatabaseError through malformed().
class RecordReader {
  public:
    // `complete`: the text is the whole record but its last line, not merely its start, of a
    // file of `file_size` bytes. `offset`: where in the record the text begins.
    RecordReader(std::string_view text, bool complete, std::size_t file_size,
                 std::size_t offset = 0)
        : text_(text), complete_(complete), file_size_(file_size), offset_(offset) {}

    std::size_t position() const { return pos_; }
    // A keyword matches only when whole, that is, followed by a space, a line end or the end of
    // the text, so "row" does not match the start of a longer word.
    bool at_line(std::string_view keyword) const {
        return text_.substr(pos_, keyword.size()) == keyword &&
               (pos_ + keyword.size() == text_.size() || text_[pos_ + keyword.size()] == ' ' ||
                text_[pos_ + keyword.size()] == '\n');
    }
    void line(std::string_view keyword) {
        // Every line except the record's very first is preceded by a line end. offset_ + pos_ is
        // the position within the whole record, so a window that starts mid-record still expects
        // one.
        if (offset_ + pos_ != 0) take('\n');
        // Checked before at_line so that a keyword cut off at the window's end asks for more text
        // instead of being called malformed.
        if (text_.size() - pos_ < keyword.size()) throw EndOfText{};
        if (!at_line(keyword)) malformed();
        pos_ += keyword.size();
    }
    // Whether the next line starts with `keyword`, after the line end before it.
    bool next_line_is(std::string_view keyword) {
        if (pos_ >= text_.size()) throw EndOfText{};
        if (text_[pos_] != '\n') malformed();
        // In complete text, a line end in the last byte is the one before the trailer, so no line
        // follows it. In partial text, the keyword and the character after it must both be present
        // before deciding; otherwise more text is read.
        if (complete_ && pos_ + 1 == text_.size()) return false;
        if (!complete_ && text_.size() - pos_ - 1 < keyword.size() + 1) throw EndOfText{};
        // Peeks past the line end and then steps back, leaving the line end for line() to take.
        ++pos_;
        const bool found = at_line(keyword);
        --pos_;
        return found;
    }
    std::string text(char tag = 'T') {
        take(' ');
        take(tag);
        const std::size_t length = digits_value();
        take(':');
        // digits_value already bounded the length by the file size, so this only checks that the
        // bytes are present.
        if (text_.size() - pos_ < length) throw EndOfText{};
        std::string value(text_.substr(pos_, length));
        pos_ += length;
        return value;
    }
    Integer integer() {
        take(' ');
        take('I');
        return signed_integer();
    }
    std::size_t count() {
        const Integer value = integer();
        // Rejects negatives and anything larger than the file's size, which also makes the
        // conversion to size_t exact.
        if (value < 0 || value > Integer(file_size_)) malformed();
        return value.convert_to<std::size_t>();
    }
    Value value() {
        take(' ');
        if (pos_ >= text_.size()) throw EndOfText{};
        const char tag = text_[pos_];
        switch (tag) {
            case 'N':
                ++pos_;
                return std::monostate{};
            case 'I':
                ++pos_;
                return signed_integer();
            case 'R': {
                ++pos_;
                if (text_.size() - pos_ < 16) throw EndOfText{};
                std::uint64_t bits = 0;
                const char* begin = text_.data() + pos_;
                const auto [end, error] = std::from_chars(begin, begin + 16, bits, 16);
                // from_chars alone would accept upper-case digits or stop early. Requiring exactly
                // sixteen lower-case digits gives each real one written form, the form the writer
                // emits.
                if (error != std::errc() || end != begin + 16 ||
                    std::string_view(begin, 16).find_first_not_of("0123456789abcdef") !=
                        std::string_view::npos) {
                    malformed();
                }
                pos_ += 16;
                double real = 0;
                std::memcpy(&real, &bits, sizeof real);
                return real;
            }
            case 'T':
            case 'B': {
                // text() takes the space again.
                --pos_;
                std::string data = text(tag);
                if (tag == 'T') return data;
                return Bytes{std::move(data)};
            }
            default:
                malformed();
        }
    }

    [[noreturn]] static void malformed() {
        throw DatabaseError("it was changed since it was written");
    }

  private:
    void take(char c) {
        if (pos_ >= text_.size()) throw EndOfText{};
        if (text_[pos_] != c) malformed();
        ++pos_;
    }
    std::size_t digits_value() {
        const std::size_t start = pos_;
        std::size_t value = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + static_cast<std::size_t>(text_[pos_] - '0');
            // No length is longer than the file itself; one longer than the part read means
            // reading more.
            if (value > file_size_) malformed();
            ++pos_;
        }
        // Digits that reach the end of the text may continue in the next window, so this asks for
        // more text rather than taking the number.
        if (pos_ == text_.size()) throw EndOfText{};
        // No leading zeros, so that each number has one form.
        if (pos_ == start || (text_[start] == '0' && pos_ - start > 1)) malformed();
        return value;
    }
    Integer signed_integer() {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        const std::size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            // Caps the digit count before conversion, so an overly long run of digits is rejected
            // as malformed.
            if (pos_ - digits == kMostIntegerDigits) malformed();
            ++pos_;
        }
        if (pos_ == text_.size()) throw EndOfText{};
        if (pos_ == digits || (text_[digits] == '0' && pos_ - digits > 1)) malformed();
        std::optional<Integer> value = integer_from_decimal(text_.substr(start, pos_ - start));
        if (!value) malformed();
        return *value;
    }

    std::string_view text_;
    bool complete_;
    std::size_t file_size_;
    std::size_t offset_;
    std::size_t pos_ = 0;
};

// Reads the head into `record`; the reader then stands at the end of the last library line.
void read_head(RecordReader& reader, BackupRecord& record) {
    // The keyword is the whole first line. At record position zero, line() expects no line end
    // before it.
    reader.line(kFirstLine.substr(0, kFirstLine.size() - 1));
    reader.line("origin");
    DatabaseOrigin origin;
    origin.engine = reader.text();
    origin.identity = reader.text();
    origin.shown = reader.text();
    record.origin = std::move(origin);
    reader.line("entries");
    record.entries = reader.integer();
    // Library lines continue until a line with another keyword; next_line_is leaves the line end
    // for line() to take.
    while (reader.next_line_is("library")) {
        reader.line("library");
        record.libraries.push_back(reader.text());
    }
}

}  // namespace

std::filesystem::path backup_record_path(const std::filesystem::path& folder,
                                         std::string_view stamp) {
    // With stamp "abc", the result is folder/deleted-rows-abc.rows.
    return folder / ("deleted-rows-" + std::string(stamp) + ".rows");
}

BackupRecordWriter::BackupRecordWriter(TextSink& sink, const DatabaseOrigin& origin,
                                       const ScanResult& scan)
    : writer_(std::make_unique<RecordWriter>(sink)) {
    RecordWriter& writer = *writer_;
    writer.line(kFirstLine.substr(0, kFirstLine.size() - 1));
    writer.line("origin");
    writer.text(origin.engine);
    writer.text(origin.identity);
    writer.text(origin.shown);
    writer.line("entries");
    // The head counts all orphaned entries but lists only the libraries that have any; each
    // library line is an item of its own.
    writer.integer(scan.orphan_count());
    for (const LibraryResult& library : scan.libraries) {
        if (library.orphaned.empty()) continue;
        writer.line("library");
        writer.text(trim_unicode_whitespace(library.library_name));
        writer.item_done();
    }
}

BackupRecordWriter::~BackupRecordWriter() = default;

void BackupRecordWriter::table(const DeletedTable& table, std::size_t rows) {
    RecordWriter& writer = *writer_;
    // The reader relies on these counts to know how many column and row lines follow. Too few row
    // lines then fail when a "row" keyword is expected, and too many leave text before the
    // trailer; either way the file is rejected.
    writer.line("table");
    writer.text(table.table);
    writer.integer(table.columns.size());
    writer.integer(rows);
    for (const RestoreColumn& column : table.columns) {
        writer.line("column");
        writer.text(column.name);
        // For example, written plus enumeration gives 1 | 4 = 5.
        writer.integer(std::size_t{(column.written ? kWritten : 0u) |
                                   (column.decimal ? kDecimal : 0u) |
                                   (column.enumeration ? kEnumeration : 0u)});
    }
    writer.item_done();
}

void BackupRecordWriter::row(const Row& row) {
    RecordWriter& writer = *writer_;
    writer.line("row");
    for (const Value& value : row) writer.value(value);
    writer.item_done();
}

void BackupRecordWriter::finish() {
    writer_->finish();
}

namespace {

// The record's bytes from its file, read in windows that move on as the record is parsed.
constexpr std::size_t kWindowBytes = std::size_t{1} << 20;
// The last line is shorter than this: "end", two numbers of at most 20 digits, their tags.
constexpr std::size_t kTrailerBytes = 64;

// Copies the UTF-8 path byte for byte into a std::string so it can go into a message.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

namespace {

// Exactly `bytes` of the file from `offset` on; a file that ends before is cut short.
void read_exactly(RegularFileReader& in, std::size_t offset, char* into, std::size_t bytes) {
    // Loops over reads that return fewer bytes than asked. A read that returns nothing is taken as
    // the file ending early and is reported as a changed record.
    while (bytes > 0) {
        const std::size_t read = in.read_at(offset, into, bytes);
        if (read == 0) RecordReader::malformed();
        offset += read;
        into += read;
        bytes -= read;
    }
}

// Only a regular file itself, never through a link and never a pipe that would hold the restore.
std::unique_ptr<RegularFileReader> open_record(const std::filesystem::path& file) {
    try {
        // UnreadableFile becomes a DatabaseError that names the file, the error the rest of this
        // code throws.
        return std::make_unique<RegularFileReader>(file);
    } catch (const UnreadableFile&) {
        throw DatabaseError("Cannot read the backup set " + utf8(file));
    }
}

}  // namespace

// Holds buffer_, the body's bytes from start_ on. parse() reloads when the position falls outside
// the buffer. On EndOfText it keeps the unread tail and appends at least as much again, so an item
// of any length up to the body's end is eventually held whole.
class BackupRecordFile::Window {
  public:
    Window(RegularFileReader& in, std::size_t body) : in_(in), body_(body) {}

    // Runs `parse` on a reader that stands at `pos`, with as much of the record after it as the
    // item needs; moves `pos` past what it read.
    template <class Parse>
    void parse(std::size_t& pos, Parse&& parse) {
        // A pos exactly at the buffer's end is allowed, so consecutive items reuse the window and
        // extend() grows it from there.
        if (pos < start_ || pos > start_ + buffer_.size()) load(pos);
        for (;;) {
            // The reader is told the text is complete only when the buffer reaches body_, just
            // past the line end before the trailer.
            const bool complete = start_ + buffer_.size() == body_;
            RecordReader reader(std::string_view(buffer_).substr(pos - start_), complete, body_,
                                pos);
            try {
                parse(reader);
                // reader.position() is relative to the slice, so it is added to the record
                // position.
                pos += reader.position();
                return;
            } catch (const EndOfText&) {
                // With the whole body held, running out of text can only mean the record is wrong.
                if (complete) RecordReader::malformed();
                extend(pos);
            }
        }
    }

  private:
    void load(std::size_t pos) {
        buffer_.clear();
        start_ = pos;
        read(std::min(kWindowBytes, body_ - pos));
    }
    // Drops what lies before `pos` and reads at least as much again as is left.
    void extend(std::size_t pos) {
        buffer_.erase(0, pos - start_);
        start_ = pos;
        const std::size_t end = start_ + buffer_.size();
        // The held text grows to at least twice its size each time. With 300 bytes kept, it reads
        // up to a full window; with 3 MiB kept, it reads up to 3 MiB more. Both are capped by what
        // remains of the body.
        read(std::min(std::max(kWindowBytes, buffer_.size()), body_ - end));
    }
    void read(std::size_t bytes) {
        const std::size_t held = buffer_.size();
        buffer_.resize(held + bytes);
        read_exactly(in_, start_ + held, buffer_.data() + held, bytes);
    }

    RegularFileReader& in_;
    std::size_t body_;
    std::string buffer_;
    std::size_t start_ = 0;
};

BackupRecordFile::BackupRecordFile(const std::filesystem::path& file) : in_(open_record(file)) {
    const auto size = static_cast<std::size_t>(in_->size());
    // A file shorter than the first line yields a shorter string, which cannot equal it.
    std::string first(std::min(size, kFirstLine.size()), '\0');
    read_exactly(*in_, 0, first.data(), first.size());
    if (first != kFirstLine) {
        throw DatabaseError("it is not a backup set that this program wrote");
    }
    // The last line holds the length and checksum of everything before it.
    std::string tail(std::min(size, kTrailerBytes), '\0');
    read_exactly(*in_, size - tail.size(), tail.data(), tail.size());
    const std::size_t trailer =
        tail.size() < 2 ? std::string::npos : tail.rfind('\n', tail.size() - 2);
    if (tail.back() != '\n' || trailer == std::string::npos) {
        throw DatabaseError("it is cut short");
    }
    // body_ counts the bytes up to and including that line end. For example, a 1000-byte file
    // whose 64-byte tail holds it at index 30 gives 1000 - 64 + 30 + 1 = 967.
    body_ = size - tail.size() + trailer + 1;
    const std::string_view last = std::string_view(tail).substr(trailer);
    if (!last.starts_with("\nend I")) throw DatabaseError("it is cut short");
    // trailer_ keeps the line end before "end", matching the form that check_unchanged rebuilds.
    trailer_ = std::string(last);
    // The checksum is verified before any line is parsed.
    check_unchanged();

    // The form of every line, before anything is put back.
    Window window(*in_, body_);
    std::size_t pos = 0;
    window.parse(pos, [&](RecordReader& reader) {
        // Reset inside the lambda because a retry after EndOfText runs it again from the same
        // position.
        head_ = BackupRecord{};
        read_head(reader, head_);
    });
    for (;;) {
        bool more = false;
        // Asking this as its own parse lets the table line, each column line and each row line be
        // separate items, so the window needs to hold only one of them at a time.
        window.parse(pos, [&](RecordReader& reader) { more = reader.next_line_is("table"); });
        if (!more) break;
        Table& table = tables_.emplace_back();
        std::size_t columns = 0;
        window.parse(pos, [&](RecordReader& reader) {
            reader.line("table");
            table.table.table = reader.text();
            columns = reader.count();
            table.rows = reader.count();
        });
        for (std::size_t i = 0; i < columns; ++i) {
            RestoreColumn column;
            window.parse(pos, [&](RecordReader& reader) {
                reader.line("column");
                column.name = reader.text();
                const std::size_t flags = reader.count();
                // Any bit outside the three known flags, such as 8, makes the record malformed.
                if (flags > (kWritten | kDecimal | kEnumeration)) RecordReader::malformed();
                column.written = (flags & kWritten) != 0;
                column.decimal = (flags & kDecimal) != 0;
                column.enumeration = (flags & kEnumeration) != 0;
            });
            table.table.columns.push_back(std::move(column));
        }
        // Remembered so that read_rows can return here without parsing the head and the earlier
        // tables again.
        table.start = pos;
        for (std::size_t i = 0; i < table.rows; ++i) {
            window.parse(pos, [&](RecordReader& reader) {
                reader.line("row");
                // Values are parsed and dropped here only to check their form; read_rows reads
                // them again when they are put back.
                for (std::size_t j = 0; j < columns; ++j) reader.value();
            });
        }
    }
    // Parsing must stop at the line end before the trailer, body_ - 1. Anything left over is text
    // that the format does not describe.
    if (pos + 1 != body_) RecordReader::malformed();
}

BackupRecordFile::~BackupRecordFile() = default;

// Opens a fresh window at the table's start, so tables can be read in any order and more than
// once. A table with no rows never calls `each`, and a part of 0 delivers every row in one call at
// the end. Because the vector is cleared after each call, `each` may take the rows out of it.
void BackupRecordFile::read_rows(const Table& table, std::size_t part,
                                 const std::function<void(std::vector<Row>& rows)>& each) {
    Window window(*in_, body_);
    std::size_t pos = table.start;
    const std::size_t columns = table.table.columns.size();
    std::vector<Row> rows;
    for (std::size_t i = 0; i < table.rows; ++i) {
        Row& row = rows.emplace_back();
        row.reserve(columns);
        window.parse(pos, [&](RecordReader& reader) {
            // Cleared first because a retry after EndOfText parses the same row again into the
            // same Row.
            row.clear();
            reader.line("row");
            for (std::size_t j = 0; j < columns; ++j) row.push_back(reader.value());
        });
        if (rows.size() == part || i + 1 == table.rows) {
            each(rows);
            rows.clear();
        }
    }
}

// Rereads the body in window-sized pieces, so memory use stays bounded. It then rebuilds the
// trailer text from the byte count and CRC-32 and compares the two whole.
void BackupRecordFile::check_unchanged() {
    boost::crc_32_type crc;
    std::string piece(std::min(kWindowBytes, body_), '\0');
    for (std::size_t done = 0; done < body_;) {
        const std::size_t bytes = std::min(piece.size(), body_ - done);
        read_exactly(*in_, done, piece.data(), bytes);
        crc.process_bytes(piece.data(), bytes);
        done += bytes;
    }
    const std::string expected =
        "\nend I" + std::to_string(body_) + " I" + std::to_string(crc.checksum()) + "\n";
    if (trailer_ != expected) RecordReader::malformed();
}

std::optional<BackupRecord> read_backup_record_head(std::string_view prefix,
                                                    std::uintmax_t file_size) {
    // whole means the prefix holds the entire file, so running out of text means the head is cut
    // short, not that more is to be read.
    const bool whole = prefix.size() >= file_size;
    // Only the part of the prefix that the first line covers is compared, so a shorter prefix
    // passes if it agrees so far, unless it is the whole file.
    if (!kFirstLine.starts_with(prefix.substr(0, kFirstLine.size())) ||
        (whole && prefix.size() < kFirstLine.size())) {
        throw UnreadableFile(UnreadReason::not_written_here);
    }
    BackupRecord record;
    // The text is treated as partial even when whole, so EndOfText is thrown and then sorted out
    // by whole below. file_size is clamped to fit size_t.
    RecordReader reader(prefix, false,
                        static_cast<std::size_t>(std::min<std::uintmax_t>(
                            file_size, std::numeric_limits<std::size_t>::max())));
    try {
        read_head(reader, record);
    } catch (const EndOfText&) {
        if (whole) throw UnreadableFile(UnreadReason::changed);
        return std::nullopt;
    } catch (const DatabaseError&) {
        throw UnreadableFile(UnreadReason::changed);
    }
    return record;
}

}  // namespace library_cleaner
