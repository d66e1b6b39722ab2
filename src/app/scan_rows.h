#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/row_model.h"
#include "library_cleaner/models.h"

namespace library_cleaner::app {

enum ResultColumn { id_column, library_column, entries_column, orphans_column };

inline constexpr int result_columns = 4;
// The ID column's heading is fixed; the others come from the catalogue.
inline constexpr std::string_view id_heading = "ID";
// At the window's first size, in pixels at 96 dots per inch; the ID column widens for its ids.
inline constexpr std::array<int, result_columns> result_column_widths{70, 360, 100, 100};

// The count columns are right-aligned, headings included.
constexpr bool right_aligned(int column) {
    return column == entries_column || column == orphans_column;
}

std::string decimal(const Integer& number);
// Characters of the decimal form, sign included.
std::size_t decimal_length(const Integer& number);

// The records of a scan as the result tree shows them: a row per library (its id, name, entries
// and orphans), its orphaned entries as its children (the track id and the file name, the
// count columns empty). Numbers sort by value at any width, names by the view's collation;
// entries have no counts, so by those columns they keep their order.
class ScanRows final : public RowSource {
  public:
    explicit ScanRows(std::shared_ptr<const ScanResult> result);

    int columns() const override { return result_columns; }
    std::size_t parent_count() const override;
    std::size_t child_count(std::uint32_t parent) const override;
    std::string text(RowRef row, int column) const override;
    SortKind sort_kind(bool child, int column) const override;
    Integer number(RowRef row, int column) const override;
    std::string_view sort_text(RowRef row, int column) const override;

    // The longest decimal ids, for the width of the ID column.
    std::size_t library_id_length() const { return library_id_length_; }
    std::size_t track_id_length() const { return track_id_length_; }

  private:
    std::shared_ptr<const ScanResult> result_;
    std::size_t library_id_length_ = 0;
    std::size_t track_id_length_ = 0;
};

// The ID column's width: `minimum` at least, and wide enough for the longest library id after
// one `indentation` and the longest track id after two, with `margins` around the text. One
// digit more than the longest id, since drawing may round glyph advances up where measuring
// does not (seen on X11: seven-digit ids were cut). `digits_width(n)` is the toolkit's width of
// n digits: measuring every one of a few hundred thousand ids would cost more than showing them.
int id_column_width(const ScanRows& rows, int minimum, int indentation, int margins,
                    const std::function<int(std::size_t)>& digits_width);

}  // namespace library_cleaner::app
