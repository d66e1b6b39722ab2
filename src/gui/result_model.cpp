/*
 * Adapts the flow's `RowModel` to a two-level Qt item model with libraries at the top and their
 * entries beneath. The internal id of an index encodes its level: 0 marks a library row, and for
 * an entry it is its library's record place plus one. `index`, `parent` and `record` all decode
 * that scheme. Sorting reorders the row model with locale sort keys, then moves every persistent
 * index to its record's new row.
 */
#include "gui/result_model.h"

#include <QCollator>
#include <QLocale>
#include <vector>

namespace library_cleaner::gui {

namespace {

// Built again only when the user's locale changes: making one per sort is slow.
const QCollator& locale_collator() {
    // A function-local static that is reused across sorts. It is rebuilt when the default locale
    // differs from its own, or when numeric mode is still off, which holds only for the
    // default-constructed first value.
    static QCollator collator;
    if (collator.locale() != QLocale() || !collator.numericMode()) {
        collator = QCollator(QLocale());
        // Numeric mode compares digit runs by value, so "lib9" sorts before "lib10".
        collator.setNumericMode(true);
    }
    return collator;
}

auto locale_collation() {
    const QCollator& collator = locale_collator();
    // Capturing by reference is valid because the collator is a static that outlives every sort.
    auto key = [&collator](std::string_view text) {
        // Converts the UTF-8 view to a QString and returns the collator's key, so each name is
        // collated once rather than once per comparison.
        return collator.sortKey(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    return app::KeyCollation<QCollatorSortKey, decltype(key)>(key);
}

}  // namespace

void ResultModel::set_result(std::shared_ptr<const ScanResult> result) {
    // Resetting the model makes attached views drop every index they hold into the old rows.
    beginResetModel();
    // The old records go before the new orders are built, so that the two never pile up.
    rows_ = app::RowModel();
    source_.reset();
    if (result) {
        // The new `ScanRows` takes ownership of the result, and the row model shares it through
        // `source_`.
        source_ = std::make_shared<const app::ScanRows>(std::move(result));
        rows_ = app::RowModel(source_);
    }
    endResetModel();
}

app::RowRef ResultModel::record(const QModelIndex& index) const {
    // For a library, the display row is mapped to its record place. For an entry, the id minus one
    // gives its library's place and the row is taken within that library.
    if (index.internalId() == 0) return {rows_.parent_at(static_cast<std::size_t>(index.row()))};
    const auto library = static_cast<std::uint32_t>(index.internalId() - 1);
    return rows_.child_at(library, static_cast<std::size_t>(index.row()));
}

QModelIndex ResultModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent)) return {};
    // An entry's id is its library's place in the records plus one; a library's is 0.
    if (!parent.isValid()) return createIndex(row, column, quintptr(0));
    // Example: a parent shown at row 2 whose record place is 5 gives its children the id 6.
    return createIndex(row, column,
                       quintptr(rows_.parent_at(static_cast<std::size_t>(parent.row()))) + 1);
}

QModelIndex ResultModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    const auto library = static_cast<std::uint32_t>(child.internalId() - 1);
    // `row_of_parent` turns the record place back into the library's current display row, so the
    // parent stays correct after sorting.
    return createIndex(static_cast<int>(rows_.row_of_parent(library)), 0, quintptr(0));
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    // With no result loaded, the tree is empty.
    if (!source_) return 0;
    if (!parent.isValid()) return static_cast<int>(rows_.parent_rows());
    // Only column 0 of a library row has children; entries never do.
    if (parent.internalId() != 0 || parent.column() != 0) return 0;
    return static_cast<int>(
        rows_.child_rows(rows_.parent_at(static_cast<std::size_t>(parent.row()))));
}

int ResultModel::columnCount(const QModelIndex&) const {
    return app::result_columns;
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Marking entries as childless lets the view skip asking for their children.
    return index.internalId() == 0 ? flags : flags | Qt::ItemNeverHasChildren;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole) {
        // Right alignment applies only to library rows in right-aligned columns; entry cells use
        // the default alignment.
        return app::right_aligned(index.column()) && index.internalId() == 0
                   ? QVariant(int(right_alignment))
                   : QVariant();
    }
    if (role != Qt::DisplayRole) return {};
    const app::RowRef row = record(index);
    // Entry rows fill only the id and library columns, and their other cells stay blank.
    if (!row.is_parent() && index.column() != app::id_column &&
        index.column() != app::library_column) {
        return {};
    }
    return QString::fromStdString(rows_.text(row, index.column()));
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Guards the index into `headings_`, which holds exactly `result_columns` entries.
    if (orientation != Qt::Horizontal || section < 0 || section >= app::result_columns) return {};
    if (role == Qt::DisplayRole) return headings_[section];
    if (role == Qt::TextAlignmentRole && app::right_aligned(section)) {
        return int(right_alignment);
    }
    return {};
}

bool ResultModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                int role) {
    // Both DisplayRole and EditRole are accepted; the tree sets headings with the default
    // EditRole.
    if (orientation != Qt::Horizontal || section < 0 || section >= app::result_columns ||
        (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return false;
    }
    headings_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

void ResultModel::sort(int column, Qt::SortOrder order) {
    if (!source_ || column < 0 || column >= app::result_columns) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selection and expansion hold on to rows; they follow their records.
    const QModelIndexList before = persistentIndexList();
    std::vector<app::RowRef> records;
    records.reserve(before.size());
    for (const QModelIndex& index : before) records.push_back(record(index));

    auto collation = locale_collation();
    rows_.sort(column, order == Qt::AscendingOrder, collation);

    // `shown_rows` returns each captured record's new display row, in the same order as `records`.
    const std::vector<std::size_t> shown = rows_.shown_rows(records);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const app::RowRef& row = records[static_cast<std::size_t>(i)];
        // The id is rebuilt from the record itself (0 for a library, its place plus one for an
        // entry), so it follows the record rather than the old row.
        after.append(createIndex(static_cast<int>(shown[static_cast<std::size_t>(i)]),
                                 before[i].column(),
                                 row.is_parent() ? quintptr(0) : quintptr(row.parent) + 1));
    }
    // Moves selection and expansion onto the new rows before views are told that the layout
    // changed.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace library_cleaner::gui
