/*
 * Presents a scan's results as rows of cells for the result tree: each library is a parent row and
 * each of its orphaned entries a child row. The constructor walks the result once for the longest
 * decimal library id and track id, which id_column_width turns into the ID column's width. Every
 * cell, sort kind and sort key is answered on each call from the shared result.
 */
#include "app/scan_rows.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace library_cleaner::app {

std::string decimal(const Integer& number) {
    // Nearly every id fits 64 bits; those are written without the big number's own formatting.
    if (number >= std::numeric_limits<long long>::min() &&
        number <= std::numeric_limits<long long>::max()) {
        return std::to_string(number.convert_to<long long>());
    }
    return number.str();
}

// Values from 0 up to the unsigned 64-bit maximum are counted by dividing by ten: 1234567 passes
// through 123456, 12345, 1234, 123, 12 and 1, so 7 digits, and 0 gives 1. Negative or larger
// values are written out, so a minus sign counts.
std::size_t decimal_length(const Integer& number) {
    if (number < 0 || number > std::numeric_limits<unsigned long long>::max()) {
        return number.str().size();
    }
    std::size_t digits = 1;
    for (auto rest = number.convert_to<unsigned long long>(); rest >= 10; rest /= 10) ++digits;
    return digits;
}

ScanRows::ScanRows(std::shared_ptr<const ScanResult> result) : result_(std::move(result)) {
    // Without a result both lengths stay 0 and parent_count answers 0; the other members read
    // result_ unchecked, so they are reached only through parent rows that exist.
    if (!result_) return;
    for (const LibraryResult& library : result_->libraries) {
        library_id_length_ = std::max(library_id_length_, decimal_length(library.library_id));
        for (const OrphanedTrack& entry : library.orphaned) {
            track_id_length_ = std::max(track_id_length_, decimal_length(entry.track_id));
        }
    }
}

std::size_t ScanRows::parent_count() const {
    return result_ ? result_->libraries.size() : 0;
}

std::size_t ScanRows::child_count(std::uint32_t parent) const {
    return result_->libraries[parent].orphaned.size();
}

std::string ScanRows::text(RowRef row, int column) const {
    const LibraryResult& library = result_->libraries[row.parent];
    if (!row.is_parent()) {
        const OrphanedTrack& entry = library.orphaned[row.child];
        switch (column) {
            case id_column:
                return decimal(entry.track_id);
            case library_column:
                return entry.filename;
            default:
                return {};
        }
    }
    switch (column) {
        case id_column:
            return decimal(library.library_id);
        case library_column:
            return library.library_name;
        case entries_column:
            return decimal(library.total_entries);
        default:
            return std::to_string(library.orphaned.size());
    }
}

// Names sort as text at both levels; a child sorts by number only in the ID column, where number
// gives its track id, and by entries or orphans it gets none and keeps its place.
SortKind ScanRows::sort_kind(bool child, int column) const {
    if (column == library_column) return SortKind::text;
    return child && column != id_column ? SortKind::none : SortKind::number;
}

Integer ScanRows::number(RowRef row, int column) const {
    const LibraryResult& library = result_->libraries[row.parent];
    if (!row.is_parent()) return library.orphaned[row.child].track_id;
    switch (column) {
        case id_column:
            return library.library_id;
        case entries_column:
            return library.total_entries;
        default:
            return library.orphaned.size();
    }
}

std::string_view ScanRows::sort_text(RowRef row, int) const {
    const LibraryResult& library = result_->libraries[row.parent];
    return row.is_parent() ? std::string_view(library.library_name)
                           : std::string_view(library.orphaned[row.child].filename);
}

// With indentation 20, margins 8 and digits_width(n) = 7n, a 4-digit library id needs 20 + 35 + 8
// = 63 and a 7-digit track id 40 + 56 + 8 = 104, so a minimum of 70 gives 104.
int id_column_width(const ScanRows& rows, int minimum, int indentation, int margins,
                    const std::function<int(std::size_t)>& digits_width) {
    const auto width = [&](int levels, std::size_t digits) {
        return levels * indentation + digits_width(digits + 1) + margins;
    };
    return std::max(
        {minimum, width(1, rows.library_id_length()), width(2, rows.track_id_length())});
}

}  // namespace library_cleaner::app
