#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library_cleaner/models.h"

namespace library_cleaner::app {

// A record as a row: a top-level record, or one of its children.
struct RowRef {
    static constexpr std::uint32_t own_row = UINT32_MAX;

    std::uint32_t parent;
    std::uint32_t child = own_row;

    bool is_parent() const { return child == own_row; }
    friend bool operator==(const RowRef&, const RowRef&) = default;
};

// How the rows of one level sort by a column; `none` leaves them in the order shown.
enum class SortKind { none, number, text };

// Records as rows of cells, each top-level record with its children (a flat list has none).
// Answered from the records themselves, so a source copies nothing per row.
class RowSource {
  public:
    virtual ~RowSource() = default;

    virtual int columns() const = 0;
    virtual std::size_t parent_count() const = 0;
    virtual std::size_t child_count(std::uint32_t parent) const = 0;
    virtual std::string text(RowRef row, int column) const = 0;
    virtual SortKind sort_kind(bool child, int column) const = 0;
    // The key of a `number` column.
    virtual Integer number(RowRef row, int column) const = 0;
    // The text that a `text` column collates.
    virtual std::string_view sort_text(RowRef row, int column) const = 0;
};

// The user's order of texts, which only the toolkit knows: it makes keys of the texts of one
// sort, each text once, and compares two of them by their places.
class Collation {
  public:
    virtual ~Collation() = default;
    // Keys of `texts`, in place of those of the sort before.
    virtual void make_keys(const std::vector<std::string_view>& texts) = 0;
    virtual bool less(std::size_t left, std::size_t right) const = 0;
};

// A collation from a toolkit's sort key of one text; `Key` has operator<.
template <class Key, class MakeKey>
class KeyCollation final : public Collation {
  public:
    explicit KeyCollation(MakeKey make_key) : make_key_(std::move(make_key)) {}

    void make_keys(const std::vector<std::string_view>& texts) override {
        keys_.clear();
        keys_.reserve(texts.size());
        for (std::string_view text : texts) keys_.push_back(make_key_(text));
    }
    bool less(std::size_t left, std::size_t right) const override {
        return keys_[left] < keys_[right];
    }

  private:
    MakeKey make_key_;
    std::vector<Key> keys_;
};

// The rows of a list or tree in the order shown: top-level records and, within each, its
// children. Sorting by a heading is stable from the order shown, so equal rows keep the order
// they had; it reorders row numbers only, and rows held by their records (expanded, selected)
// stay with them.
class RowModel {
  public:
    // Shows `source` in its own order, unsorted and collapsed.
    explicit RowModel(std::shared_ptr<const RowSource> source = nullptr);

    const RowSource* source() const { return source_.get(); }
    std::size_t parent_rows() const { return parent_at_row_.size(); }
    std::size_t child_rows(std::uint32_t parent) const;
    std::uint32_t parent_at(std::size_t row) const { return parent_at_row_[row]; }
    std::size_t row_of_parent(std::uint32_t parent) const { return row_of_parent_[parent]; }
    // The child shown at `row` under `parent`.
    RowRef child_at(std::uint32_t parent, std::size_t row) const;
    // Where each of `rows` is shown: a parent among the parents, a child among its siblings.
    std::vector<std::size_t> shown_rows(const std::vector<RowRef>& rows) const;
    std::string text(RowRef row, int column) const { return source_->text(row, column); }

    // -1 while unsorted.
    int sort_column() const { return sort_column_; }
    bool ascending() const { return ascending_; }
    // What a click on the heading of `column` asks for: the other way round on the same column.
    bool next_ascending(int column) const { return column != sort_column_ || !ascending_; }
    void sort(int column, bool ascending, Collation& collation);

    // `rows` in the order shown, children under their parent, a line each of cells separated by
    // tabs and each ended by `line_end`.
    std::string copy_text(const std::vector<RowRef>& rows, std::string_view line_end) const;

    // For a list that shows the tree as one column of rows: the expanded parents' children
    // follow them.
    bool is_expanded(std::uint32_t parent) const { return expanded_[parent]; }
    void set_expanded(std::uint32_t parent, bool expanded) { expanded_[parent] = expanded; }
    std::vector<RowRef> listed_rows() const;

  private:
    void sort_parents(int column, bool ascending, Collation& collation);
    void sort_children(std::uint32_t parent, int column, bool ascending, Collation& collation);

    std::shared_ptr<const RowSource> source_;
    // Shown row -> parent, and back.
    std::vector<std::uint32_t> parent_at_row_;
    std::vector<std::size_t> row_of_parent_;
    // Per parent, shown row -> child; empty while the children are in the source's order.
    std::vector<std::vector<std::uint32_t>> child_at_row_;
    std::vector<bool> expanded_;
    int sort_column_ = -1;
    bool ascending_ = true;
};

}  // namespace library_cleaner::app
