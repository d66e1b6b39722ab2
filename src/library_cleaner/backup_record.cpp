#include "backup_record.h"

#include <algorithm>
#include <boost/crc.hpp>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "database.h"
#include "regular_file_reader.h"

namespace library_cleaner {

namespace {

constexpr std::string_view kFirstLine = "Sonavelt Library Cleaner backup set 1\n";

enum ColumnFlag : unsigned { kWritten = 1, kDecimal = 2, kEnumeration = 4 };

std::uint32_t checksum(std::string_view text) {
    boost::crc_32_type crc;
    crc.process_bytes(text.data(), text.size());
    return crc.checksum();
}

class RecordWriter {
  public:
    std::string& out() { return out_; }
    void line(std::string_view keyword) {
        if (!out_.empty()) out_ += '\n';
        out_ += keyword;
    }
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

  private:
    std::string out_;
};

// Thrown where the text ends before the record does.
struct EndOfText {};

class RecordReader {
  public:
    // `complete`: the text is the whole record but its last line, not merely its start of
    // a file of `file_size` bytes.
    RecordReader(std::string_view text, bool complete, std::size_t file_size)
        : text_(text), complete_(complete), file_size_(file_size) {}

    std::size_t position() const { return pos_; }
    bool at_line(std::string_view keyword) const {
        return text_.substr(pos_, keyword.size()) == keyword &&
               (pos_ + keyword.size() == text_.size() || text_[pos_ + keyword.size()] == ' ' ||
                text_[pos_ + keyword.size()] == '\n');
    }
    void line(std::string_view keyword) {
        if (pos_ != 0) take('\n');
        if (text_.size() - pos_ < keyword.size()) throw EndOfText{};
        if (!at_line(keyword)) malformed();
        pos_ += keyword.size();
    }
    // Whether the next line starts with `keyword`, after the line end before it.
    bool next_line_is(std::string_view keyword) {
        if (pos_ >= text_.size()) throw EndOfText{};
        if (text_[pos_] != '\n') malformed();
        if (complete_ && pos_ + 1 == text_.size()) return false;
        if (!complete_ && text_.size() - pos_ - 1 < keyword.size() + 1) throw EndOfText{};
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
        if (value < 0 || value > Integer(text_.size())) malformed();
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
    std::size_t pos_ = 0;
};

// Reads the head into `record`; the reader then stands at the end of the last library line.
void read_head(RecordReader& reader, BackupRecord& record) {
    reader.line(kFirstLine.substr(0, kFirstLine.size() - 1));
    reader.line("origin");
    DatabaseOrigin origin;
    origin.engine = reader.text();
    origin.identity = reader.text();
    origin.shown = reader.text();
    record.origin = std::move(origin);
    reader.line("entries");
    record.entries = reader.integer();
    while (reader.next_line_is("library")) {
        reader.line("library");
        record.libraries.push_back(reader.text());
    }
}

}  // namespace

std::filesystem::path backup_record_path(const std::filesystem::path& folder,
                                         std::string_view stamp) {
    return folder / ("deleted-rows-" + std::string(stamp) + ".rows");
}

std::string backup_record_text(const DatabaseOrigin& origin, const ScanResult& scan,
                               const DeletedRows& rows) {
    RecordWriter writer;
    writer.out() = kFirstLine.substr(0, kFirstLine.size() - 1);
    writer.line("origin");
    writer.text(origin.engine);
    writer.text(origin.identity);
    writer.text(origin.shown);
    writer.line("entries");
    writer.integer(scan.orphan_count());
    for (const LibraryResult& library : scan.libraries) {
        if (library.orphaned.empty()) continue;
        writer.line("library");
        writer.text(trim_unicode_whitespace(library.library_name));
    }
    for (const DeletedTable& table : rows) {
        writer.line("table");
        writer.text(table.table);
        writer.integer(table.columns.size());
        writer.integer(table.rows.size());
        for (const RestoreColumn& column : table.columns) {
            writer.line("column");
            writer.text(column.name);
            writer.integer(std::size_t{(column.written ? kWritten : 0u) |
                                       (column.decimal ? kDecimal : 0u) |
                                       (column.enumeration ? kEnumeration : 0u)});
        }
        for (const Row& row : table.rows) {
            writer.line("row");
            for (const Value& value : row) writer.value(value);
        }
    }
    std::string& out = writer.out();
    out += '\n';
    const std::size_t length = out.size();
    const std::uint32_t crc = checksum(out);
    out += "end I" + std::to_string(length) + " I" + std::to_string(crc) + "\n";
    return std::move(out);
}

BackupRecord read_backup_record(std::string_view text) {
    if (!text.starts_with(kFirstLine)) {
        throw DatabaseError("it is not a backup set that this program wrote");
    }
    // The last line holds the length and checksum of everything before it.
    const std::size_t trailer =
        text.size() < 2 ? std::string_view::npos : text.rfind('\n', text.size() - 2);
    if (text.empty() || text.back() != '\n' || trailer == std::string_view::npos) {
        throw DatabaseError("it is cut short");
    }
    const std::string_view body = text.substr(0, trailer + 1);
    const std::string_view last = text.substr(trailer);
    const std::string expected =
        "\nend I" + std::to_string(body.size()) + " I" + std::to_string(checksum(body)) + "\n";
    if (!last.starts_with("\nend I")) throw DatabaseError("it is cut short");
    if (last != expected) RecordReader::malformed();

    BackupRecord record;
    RecordReader reader(body, true, body.size());
    try {
        read_head(reader, record);
        while (reader.next_line_is("table")) {
            reader.line("table");
            DeletedTable& table = record.tables.emplace_back();
            table.table = reader.text();
            const std::size_t columns = reader.count();
            const std::size_t rows = reader.count();
            for (std::size_t i = 0; i < columns; ++i) {
                reader.line("column");
                RestoreColumn& column = table.columns.emplace_back();
                column.name = reader.text();
                const std::size_t flags = reader.count();
                if (flags > (kWritten | kDecimal | kEnumeration)) RecordReader::malformed();
                column.written = (flags & kWritten) != 0;
                column.decimal = (flags & kDecimal) != 0;
                column.enumeration = (flags & kEnumeration) != 0;
            }
            table.rows.reserve(rows);
            for (std::size_t i = 0; i < rows; ++i) {
                reader.line("row");
                Row& row = table.rows.emplace_back();
                row.reserve(columns);
                for (std::size_t j = 0; j < columns; ++j) row.push_back(reader.value());
            }
        }
        if (reader.position() + 1 != body.size()) RecordReader::malformed();
    } catch (const EndOfText&) {
        RecordReader::malformed();
    }
    return record;
}

std::optional<BackupRecord> read_backup_record_head(std::string_view prefix,
                                                    std::uintmax_t file_size) {
    const bool whole = prefix.size() >= file_size;
    if (!kFirstLine.starts_with(prefix.substr(0, kFirstLine.size())) ||
        (whole && prefix.size() < kFirstLine.size())) {
        throw UnreadableFile(UnreadReason::not_written_here);
    }
    BackupRecord record;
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
