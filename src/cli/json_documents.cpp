/*
 * Serializes the results of scan, clean and restore as JSON text. The scan and cleanup documents
 * are built in a PieceWriter's buffer and passed to the caller's sink in pieces of about a
 * mebibyte, cut only between orphaned entries. The restore document is small and is returned as
 * one string. append_scan is shared, so the cleanup document carries the whole fresh scan inside
 * it.
 */
#include "cli/json_documents.h"

#include "library_cleaner/backup_set_files.h"
#include "library_cleaner/json_text.h"

namespace library_cleaner::cli {

namespace {

void append_number(std::string& out, const Integer& value) {
    // Integer values go through append_decimal, which writes whole numbers of any width as JSON
    // number text.
    append_decimal(out, value);
}

void append_number(std::string& out, std::size_t value) {
    out += std::to_string(value);
}

void append_key(std::string& out, std::string_view key) {
    append_json_string(out, key);
    out += ':';
}

void append_path(std::string& out, std::filesystem::path path) {
    // make_preferred turns separators into the platform's own, backslashes on Windows; because the
    // path is taken by value, only the copy changes.
    const std::u8string text = path.make_preferred().u8string();
    append_json_string(out,
                       std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

constexpr std::size_t kPieceBytes = 1 << 20;

// Collects text and hands it on whenever a piece is full, and the rest at the end.
class PieceWriter {
  public:
    // Reserves twice the piece size, because the size check comes only after a whole entry and one
    // entry can take the text past kPieceBytes.
    explicit PieceWriter(const JsonSink& sink) : sink_(sink) { out.reserve(2 * kPieceBytes); }
    ~PieceWriter() = default;
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    void hand_on_if_full() {
        if (out.size() >= kPieceBytes) hand_on();
    }
    void hand_on() {
        // The sink sees only a view of the buffer, which is cleared right after, so it must use or
        // copy the text before it returns.
        sink_(out);
        out.clear();
    }

    std::string out;

  private:
    const JsonSink& sink_;
};

void append_scan(PieceWriter& writer, const ScanResult& scan) {
    std::string& out = writer.out;
    out += '{';
    append_key(out, "tracks_count");
    append_number(out, scan.tracks_count);
    out += ',';
    append_key(out, "library_count");
    append_number(out, scan.library_count());
    out += ',';
    append_key(out, "orphan_count");
    append_number(out, scan.orphan_count());
    out += ',';
    append_key(out, "libraries");
    out += '[';
    for (std::size_t i = 0; i < scan.libraries.size(); ++i) {
        const LibraryResult& library = scan.libraries[i];
        if (i > 0) out += ',';
        // The line break before each object is JSON whitespace and does not change the document's
        // value.
        out += "\n{";
        append_key(out, "library_id");
        append_number(out, library.library_id);
        out += ',';
        append_key(out, "library_name");
        append_json_string(out, library.library_name);
        out += ',';
        append_key(out, "table_name");
        append_json_string(out, library.table_name);
        out += ',';
        append_key(out, "total_entries");
        append_number(out, library.total_entries);
        out += ',';
        append_key(out, "orphaned");
        out += '[';
        for (std::size_t j = 0; j < library.orphaned.size(); ++j) {
            const OrphanedTrack& entry = library.orphaned[j];
            if (j > 0) out += ',';
            out += "\n{";
            append_key(out, "library_id");
            append_number(out, entry.library_id);
            out += ',';
            append_key(out, "library_name");
            append_json_string(out, entry.library_name);
            out += ',';
            append_key(out, "row_id");
            append_number(out, entry.row_id);
            out += ',';
            append_key(out, "track_id");
            append_number(out, entry.track_id);
            out += ',';
            append_key(out, "filename");
            append_json_string(out, entry.filename);
            out += '}';
            // This is the only place a piece can be cut, so every piece except the last ends after
            // a complete entry.
            writer.hand_on_if_full();
        }
        out += "]}";
    }
    out += "]}";
}

}  // namespace

void write_scan_json(const ScanResult& scan, const JsonSink& sink) {
    PieceWriter writer(sink);
    append_scan(writer, scan);
    writer.out += '\n';
    writer.hand_on();
}

void write_cleanup_json(const CleanupResult& cleanup, const JsonSink& sink) {
    PieceWriter writer(sink);
    std::string& out = writer.out;
    out += '{';
    append_key(out, "scan");
    // The scan is written into the same buffer and may hand on pieces; the brace and key already
    // there go out first, so the order holds, and out still refers to that buffer.
    append_scan(writer, cleanup.scan);
    out += ",\n";
    append_key(out, "deleted");
    append_number(out, cleanup.deleted);
    out += ',';
    append_key(out, "backup_files");
    out += '[';
    for (std::size_t i = 0; i < cleanup.backup_files.size(); ++i) {
        if (i > 0) out += ',';
        append_path(out, cleanup.backup_files[i]);
    }
    out += "],";
    // The set's stamp, which restore --set takes; null when nothing was orphaned.
    append_key(out, "stamp");
    const std::optional<std::string> stamp = cleanup.backup_files.empty()
                                                 ? std::nullopt
                                                 : stamp_of_set_file(cleanup.backup_files.back());
    if (stamp) {
        append_json_string(out, *stamp);
    } else {
        out += "null";
    }
    out += "}\n";
    // The final hand_on passes the rest, which is never empty, because the closing brace and
    // newline were just added.
    writer.hand_on();
}

std::string restore_json(std::string_view stamp, const RestoreResult& result) {
    std::string out = "{";
    append_key(out, "stamp");
    append_json_string(out, stamp);
    out += ',';
    append_key(out, "restored");
    append_number(out, result.restored);
    out += ',';
    append_key(out, "kept");
    append_number(out, result.kept);
    out += "}\n";
    return out;
}

}  // namespace library_cleaner::cli
