/*
 * Builds the plain-text scan report. A header row and one row per library are collected with their
 * display widths, and each column takes the width of its widest cell. The rows are then padded
 * into columns, with orphaned entries indented under their library when asked.
 */
#include "cli/scan_table.h"

#include <algorithm>
#include <array>
#include <vector>

#include "cli/console.h"
#include "library_cleaner/i18n.h"

namespace library_cleaner::cli {

namespace {

struct Cell {
    std::string text;
    std::size_t width;
};

// The width is measured once by display_width, so names with wide characters align by what the
// terminal shows, not by bytes.
Cell cell(std::string text) {
    const std::size_t width = display_width(text);
    return {std::move(text), width};
}

void pad(std::string& out, std::size_t count) {
    out.append(count, ' ');
}

}  // namespace

std::string scan_table(const ScanResult& scan, std::string_view language, bool entries) {
    using Line = std::array<Cell, 4>;
    std::vector<Line> lines;
    lines.push_back({cell("ID"), cell(text(language, "library")), cell(text(language, "entries")),
                     cell(text(language, "orphans"))});
    for (const LibraryResult& library : scan.libraries) {
        lines.push_back({cell(library.library_id.str()), cell(printable(library.library_name)),
                         cell(library.total_entries.str()),
                         cell(std::to_string(library.orphaned.size()))});
    }
    // Each column's width is its widest cell, header included.
    std::array<std::size_t, 4> widths{};
    for (const Line& line : lines) {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], line[i].width);
        }
    }
    std::string out;
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const Line& line = lines[row];
        // Numbers to the right, the name to the left; the last column ends the line unpadded.
        pad(out, widths[0] - line[0].width);
        out += line[0].text + "  " + line[1].text;
        // One padding covers the name's right fill, the two-space gap and the right alignment of
        // the entries column.
        pad(out, widths[1] - line[1].width + 2 + widths[2] - line[2].width);
        out += line[2].text + "  ";
        pad(out, widths[3] - line[3].width);
        out += line[3].text + '\n';
        if (!entries || row == 0) continue;
        // Row 0 is the header, so row r shows scan.libraries[r - 1].
        const LibraryResult& library = scan.libraries[row - 1];
        std::size_t track_width = 0;
        for (const OrphanedTrack& entry : library.orphaned) {
            track_width = std::max(track_width, entry.track_id.str().size());
        }
        for (const OrphanedTrack& entry : library.orphaned) {
            const std::string track = entry.track_id.str();
            // Track ids are right-aligned after the ID column and its gap: with an ID width of 3
            // and ids "7" and "123", they get 7 and 5 leading spaces.
            pad(out, widths[0] + 2 + track_width - track.size());
            out += track;
            // An empty file name leaves only the id on the line.
            if (!entry.filename.empty()) out += "  " + printable(entry.filename);
            out += '\n';
        }
    }
    out += text(language, "finished",
                {{"libraries", scan.library_count()},
                 {"tracks", scan.tracks_count},
                 {"orphans", scan.orphan_count()}}) +
           '\n';
    return out;
}

}  // namespace library_cleaner::cli
