/*
 * Keeps the order in which a RowSource's parents and children are shown, without touching the
 * source. parent_at_row_ maps a shown row to a parent and row_of_parent_ maps back; each parent's
 * child_at_row_ entry does the same for its children, empty meaning source order. Sorting rewrites
 * these orders. shown_rows, copy_text and listed_rows read them to turn record references into
 * shown positions or text.
 */
#include "app/row_model.h"

#include <algorithm>
#include <numeric>

namespace library_cleaner::app {

namespace {

// `order` (record numbers as shown) sorted stably by `less` of the records, or by its reverse:
// descending keeps equal rows in their order too.
template <class Less>
void stable_sort(std::vector<std::uint32_t>& order, bool ascending, Less&& less) {
    if (ascending) {
        std::ranges::stable_sort(order, less);
    } else {
        std::ranges::stable_sort(
            order, [&less](std::uint32_t left, std::uint32_t right) { return less(right, left); });
    }
}

// Sorts `order` by the key of `column` of `count` records, `row(i)` naming record i.
template <class RowOf>
void sort_level(const RowSource& source, SortKind kind, int column, std::size_t count, RowOf&& row,
                std::vector<std::uint32_t>& order, bool ascending, Collation& collation) {
    if (kind == SortKind::number) {
        // Keys are indexed by record number, the same numbers `order` holds, so the comparator
        // looks them up directly whatever the current arrangement.
        std::vector<Integer> keys;
        keys.reserve(count);
        for (std::size_t i = 0; i < count; ++i) keys.push_back(source.number(row(i), column));
        stable_sort(order, ascending, [&](std::uint32_t left, std::uint32_t right) {
            return keys[left] < keys[right];
        });
    } else {
        std::vector<std::string_view> texts;
        texts.reserve(count);
        for (std::size_t i = 0; i < count; ++i) texts.push_back(source.sort_text(row(i), column));
        // The collation gets the texts in record order, so its less compares records by the
        // indexes that `order` holds.
        collation.make_keys(texts);
        stable_sort(order, ascending, [&](std::uint32_t left, std::uint32_t right) {
            return collation.less(left, right);
        });
    }
}

}  // namespace

// Every parent starts in source order and collapsed, and every child order starts empty, meaning
// source order.
RowModel::RowModel(std::shared_ptr<const RowSource> source) : source_(std::move(source)) {
    const std::size_t parents = source_ ? source_->parent_count() : 0;
    parent_at_row_.resize(parents);
    std::iota(parent_at_row_.begin(), parent_at_row_.end(), 0U);
    row_of_parent_.resize(parents);
    std::iota(row_of_parent_.begin(), row_of_parent_.end(), std::size_t{0});
    child_at_row_.resize(parents);
    expanded_.resize(parents);
}

std::size_t RowModel::child_rows(std::uint32_t parent) const {
    return source_->child_count(parent);
}

RowRef RowModel::child_at(std::uint32_t parent, std::size_t row) const {
    const std::vector<std::uint32_t>& order = child_at_row_[parent];
    // An empty order is the identity, so the shown row is the child's own number.
    return {parent, order.empty() ? static_cast<std::uint32_t>(row) : order[row]};
}

std::vector<std::size_t> RowModel::shown_rows(const std::vector<RowRef>& rows) const {
    // Child -> shown row, made only for the parents that a given child lies under.
    std::vector<std::vector<std::size_t>> row_of_child(child_at_row_.size());
    std::vector<std::size_t> shown;
    shown.reserve(rows.size());
    for (const RowRef& row : rows) {
        if (row.is_parent()) {
            shown.push_back(row_of_parent_[row.parent]);
            continue;
        }
        const std::vector<std::uint32_t>& order = child_at_row_[row.parent];
        if (order.empty()) {
            shown.push_back(row.child);
            continue;
        }
        std::vector<std::size_t>& places = row_of_child[row.parent];
        if (places.empty()) {
            places.resize(order.size());
            // Inverts the order: order {2, 0, 1} gives places {1, 2, 0}, so child 2 is shown
            // first.
            for (std::size_t i = 0; i < order.size(); ++i) places[order[i]] = i;
        }
        shown.push_back(places[row.child]);
    }
    return shown;
}

void RowModel::sort(int column, bool ascending, Collation& collation) {
    // A column out of range leaves the previous sort and its settings untouched.
    if (!source_ || column < 0 || column >= source_->columns()) return;
    sort_column_ = column;
    ascending_ = ascending;
    sort_parents(column, ascending, collation);
    // Children without a key of this column keep the order they are shown in.
    if (source_->sort_kind(true, column) == SortKind::none) return;
    for (std::uint32_t parent = 0; parent < child_at_row_.size(); ++parent) {
        sort_children(parent, column, ascending, collation);
    }
}

void RowModel::sort_parents(int column, bool ascending, Collation& collation) {
    const SortKind kind = source_->sort_kind(false, column);
    // Without a key the parents keep their current order and row_of_parent_ stays valid.
    if (kind == SortKind::none) return;
    sort_level(
        *source_, kind, column, parent_at_row_.size(),
        [](std::size_t i) { return RowRef{static_cast<std::uint32_t>(i)}; }, parent_at_row_,
        ascending, collation);
    // The inverse must follow every parent sort, or shown_rows and copy_text would place parents
    // at stale rows.
    for (std::size_t row = 0; row < parent_at_row_.size(); ++row) {
        row_of_parent_[parent_at_row_[row]] = row;
    }
}

void RowModel::sort_children(std::uint32_t parent, int column, bool ascending,
                             Collation& collation) {
    const std::size_t count = source_->child_count(parent);
    // With fewer than two children the order stays empty, still meaning source order.
    if (count < 2) return;
    std::vector<std::uint32_t>& order = child_at_row_[parent];
    // Only the first sort of a parent starts from source order; later ones start from the previous
    // arrangement, so the stable sort keeps the earlier column's order among equal keys.
    if (order.empty()) {
        order.resize(count);
        std::iota(order.begin(), order.end(), 0U);
    }
    sort_level(
        *source_, source_->sort_kind(true, column), column, count,
        [parent](std::size_t i) {
            return RowRef{parent, static_cast<std::uint32_t>(i)};
        },
        order, ascending, collation);
}

std::string RowModel::copy_text(const std::vector<RowRef>& rows, std::string_view line_end) const {
    // In the order shown, children under their parent.
    const std::vector<std::size_t> shown = shown_rows(rows);
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A parent sorts as (its row, 0), a child as (its parent's row, its row + 1), so children
    // follow their parent: a child shown first under the parent at row 3 gets (3, 1), after (3,
    // 0).
    const auto place = [&](std::size_t i) {
        const RowRef& row = rows[i];
        return row.is_parent() ? std::pair{shown[i], std::size_t{0}}
                               : std::pair{row_of_parent_[row.parent], shown[i] + 1};
    };
    std::ranges::sort(order, {}, place);
    std::string text;
    for (std::size_t i : order) {
        // Columns are joined by tabs, and each row ends with `line_end`.
        for (int column = 0; column < source_->columns(); ++column) {
            if (column > 0) text += '\t';
            text += source_->text(rows[i], column);
        }
        text += line_end;
    }
    return text;
}

std::vector<RowRef> RowModel::listed_rows() const {
    std::vector<RowRef> rows;
    // Parents in shown order; only expanded ones are followed by their children, in their shown
    // order.
    for (std::uint32_t parent : parent_at_row_) {
        rows.push_back({parent});
        if (!expanded_[parent]) continue;
        const std::size_t count = source_->child_count(parent);
        for (std::size_t row = 0; row < count; ++row) rows.push_back(child_at(parent, row));
    }
    return rows;
}

}  // namespace library_cleaner::app
