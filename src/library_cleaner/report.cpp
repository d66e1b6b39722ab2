/*
 * Formats a moment of local time in two forms and writes the scan report as indented JSON.
 * local_time splits a time point into calendar fields, microseconds and the UTC offset, which
 * _timestamp and iso_local_time format. write_report drives ReportWriter, which uses the nesting
 * depth and whether the open container is still empty to place commas, line endings and two-space
 * indents. It writes into a PieceBuffer over the sink, passing text on after each entry and
 * flushing at the end. Libraries without orphaned entries are left out of the list.
 */
#include "report.h"

#include <cstdio>
#include <ctime>

#include "json_text.h"

namespace library_cleaner {

namespace {

struct LocalTime {
    std::tm fields{};
    long microseconds = 0;
    long utc_offset_seconds = 0;
};

LocalTime local_time(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto since_epoch = duration_cast<microseconds>(when.time_since_epoch());
    // floor rather than a cast keeps the fraction non-negative before the epoch: -1.5 s gives
    // seconds -2 and 500000 microseconds.
    auto seconds_part = floor<seconds>(since_epoch);
    std::time_t seconds_value = static_cast<std::time_t>(seconds_part.count());
    LocalTime result;
    result.microseconds = static_cast<long>((since_epoch - seconds_part).count());
#ifdef _WIN32
    localtime_s(&result.fields, &seconds_value);
    // The local wall clock read as UTC, less the instant: mktime would apply the DST rule
    // of the wrong side of a change.
    std::tm wall = result.fields;
    // A wall clock of 14:00 read as UTC, less an instant of 12:00 UTC, gives +7200.
    result.utc_offset_seconds = static_cast<long>(_mkgmtime(&wall) - seconds_value);
#else
    localtime_r(&seconds_value, &result.fields);
    // tm_gmtoff is in seconds east of UTC, the same sign as the Windows result.
    result.utc_offset_seconds = result.fields.tm_gmtoff;
#endif
    return result;
}

std::string format_time(const std::tm& fields, const char* pattern) {
    char buffer[64];
    std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &fields);
    return std::string(buffer, length);
}

std::string two_digits(long value) {
    // Meant for 0 to 99: 5 gives "05".
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string six_digits(long value) {
    std::string digits = std::to_string(value);
    // Pads microseconds (0 to 999999) to six places: 42 gives "000042".
    return std::string(6 - digits.size(), '0') + digits;
}

class ReportWriter {
  public:
    ReportWriter(TextSink& sink, std::string_view line_ending)
        : line_ending_(line_ending), buffer_(sink), out_(buffer_.text()) {}

    // An empty key writes a bare value, as for the root and for array items.
    void open(std::string_view key, char bracket) {
        start_member(key);
        out_ += bracket;
        ++depth_;
        first_ = true;
    }
    void close(char bracket) {
        --depth_;
        // first_ is still true only when no member was written since open.
        if (first_) {
            // Nothing was written inside: "[]".
            out_ += bracket;
        } else {
            out_ += line_ending_;
            indent();
            out_ += bracket;
        }
        // The closed container counts as a member of its parent, so the parent's next member gets
        // a comma.
        first_ = false;
    }
    void number(std::string_view key, const Integer& value) {
        start_member(key);
        out_ += value.str();
    }
    void number(std::string_view key, std::size_t value) {
        start_member(key);
        out_ += std::to_string(value);
    }
    void string(std::string_view key, std::string_view value) {
        start_member(key);
        append_json_string(out_, value);
    }
    // After each entry, so that the text held stays within one piece.
    void item_done() { buffer_.item_done(); }
    void finish() { buffer_.flush(); }

  private:
    void start_member(std::string_view key) {
        // At depth 0 the root bracket starts the text with no line ending or indent before it.
        if (depth_ > 0) {
            if (!first_) out_ += ',';
            out_ += line_ending_;
            indent();
        }
        first_ = false;
        if (!key.empty()) {
            append_json_string(out_, key);
            out_ += ": ";
        }
    }
    void indent() { out_.append(2 * depth_, ' '); }

    std::string_view line_ending_;
    PieceBuffer buffer_;
    // Refers to buffer_'s own text; buffer_ is declared first, so it is built before this
    // reference binds to it.
    std::string& out_;
    std::size_t depth_ = 0;
    bool first_ = true;
};

}  // namespace

std::string _timestamp(std::chrono::system_clock::time_point when) {
    LocalTime time = local_time(when);
    return format_time(time.fields, "%Y%m%d-%H%M%S-") + six_digits(time.microseconds);
}

std::string iso_local_time(std::chrono::system_clock::time_point when) {
    LocalTime time = local_time(when);
    std::string text = format_time(time.fields, "%Y-%m-%dT%H:%M:%S");
    // A whole second carries no fraction part.
    if (time.microseconds != 0) text += "." + six_digits(time.microseconds);
    long offset = time.utc_offset_seconds;
    text += offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    // The sign is written separately from the magnitude: -19800 gives "-05:30".
    return text + two_digits(offset / 3600) + ":" + two_digits(offset / 60 % 60);
}

std::string_view native_line_ending() {
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

void write_report(TextSink& sink, const ScanResult& scan, std::string_view created_at,
                  std::string_view line_ending) {
    ReportWriter writer(sink, line_ending);
    writer.open("", '{');
    writer.string("created_at", created_at);
    writer.number("tracks_count", scan.tracks_count);
    writer.number("library_count", scan.library_count());
    writer.number("orphan_count", scan.orphan_count());
    writer.open("libraries", '[');
    for (const LibraryResult& library : scan.libraries) {
        // Libraries with no orphaned entries are left out of this list.
        if (library.orphaned.empty()) continue;
        writer.open("", '{');
        writer.number("library_id", library.library_id);
        writer.string("library_name", library.library_name);
        writer.string("table_name", library.table_name);
        writer.open("entries", '[');
        for (const OrphanedTrack& entry : library.orphaned) {
            writer.open("", '{');
            writer.number("library_id", entry.library_id);
            writer.string("library_name", entry.library_name);
            writer.number("row_id", entry.row_id);
            writer.number("track_id", entry.track_id);
            writer.string("filename", entry.filename);
            writer.close('}');
            // Lets the buffer hand finished text to the sink, so the text held never grows past
            // one entry.
            writer.item_done();
        }
        writer.close(']');
        writer.close('}');
    }
    writer.close(']');
    writer.close('}');
    // Hands on whatever text the buffer still holds after the final bracket.
    writer.finish();
}

}  // namespace library_cleaner
