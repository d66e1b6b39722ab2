#include "gui/result_model.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <limits>
#include <numeric>

namespace library_cleaner::gui {

namespace {

QString decimal(const Integer& number) {
    // Nearly every id fits 64 bits; formatting those directly spares a std::string each.
    if (number >= std::numeric_limits<qlonglong>::min() &&
        number <= std::numeric_limits<qlonglong>::max()) {
        return QString::number(number.convert_to<qlonglong>());
    }
    return QString::fromStdString(number.str());
}

// Built again only when the user's locale changes: making one per sort is slow.
const QCollator& locale_collator() {
    static QCollator collator;
    if (collator.locale() != QLocale() || !collator.numericMode()) {
        collator = QCollator(QLocale());
        collator.setNumericMode(true);
    }
    return collator;
}

// Sort keys of the given texts, so that each text is converted and collated once per sort.
template <class Text>
std::vector<QCollatorSortKey> sort_keys(std::size_t count, Text&& text) {
    const QCollator& collator = locale_collator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys.push_back(collator.sortKey(QString::fromStdString(text(i))));
    }
    return keys;
}

// A stable sort of `rows` by `less` of the records they stand for; descending keeps equal rows
// in their order too.
template <class Less>
void stable_sort(std::vector<int>& rows, Qt::SortOrder order, Less&& less) {
    if (order == Qt::AscendingOrder) {
        std::ranges::stable_sort(rows, less);
    } else {
        std::ranges::stable_sort(rows, [&less](int left, int right) { return less(right, left); });
    }
}

}  // namespace

void ResultModel::set_result(std::shared_ptr<const ScanResult> result) {
    beginResetModel();
    // The old records go before the new orders are built, so that the two never pile up.
    result_ = std::move(result);
    library_at_row_.clear();
    row_of_library_.clear();
    entry_at_row_.clear();
    if (result_) {
        const int libraries = static_cast<int>(result_->libraries.size());
        library_at_row_.resize(libraries);
        std::iota(library_at_row_.begin(), library_at_row_.end(), 0);
        row_of_library_ = library_at_row_;
        entry_at_row_.resize(libraries);
    }
    library_at_row_.shrink_to_fit();
    row_of_library_.shrink_to_fit();
    entry_at_row_.shrink_to_fit();
    endResetModel();
}

ResultModel::Place ResultModel::place(const QModelIndex& index) const {
    if (index.internalId() == 0) return {library_at_row_[index.row()], -1};
    const int library = static_cast<int>(index.internalId() - 1);
    return {library, entry_at(library, index.row())};
}

int ResultModel::entry_at(int library, int row) const {
    const std::vector<int>& order = entry_at_row_[library];
    return order.empty() ? row : order[row];
}

QModelIndex ResultModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent)) return {};
    // An entry's id is its library's place in the records plus one; a library's is 0.
    if (!parent.isValid()) return createIndex(row, column, quintptr(0));
    return createIndex(row, column, quintptr(library_at_row_[parent.row()]) + 1);
}

QModelIndex ResultModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    const int library = static_cast<int>(child.internalId() - 1);
    return createIndex(row_of_library_[library], 0, quintptr(0));
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    if (!result_) return 0;
    if (!parent.isValid()) return static_cast<int>(library_at_row_.size());
    if (parent.internalId() != 0 || parent.column() != 0) return 0;
    return static_cast<int>(result_->libraries[library_at_row_[parent.row()]].orphaned.size());
}

int ResultModel::columnCount(const QModelIndex&) const {
    return result_columns;
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return index.internalId() == 0 ? flags : flags | Qt::ItemNeverHasChildren;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Place where = place(index);
    const LibraryResult& library = result_->libraries[where.library];
    if (role == Qt::TextAlignmentRole) {
        const bool number = index.column() == entries_column || index.column() == orphans_column;
        return number && where.entry < 0 ? QVariant(int(right_aligned)) : QVariant();
    }
    if (role != Qt::DisplayRole) return {};
    if (where.entry >= 0) {
        // An entry shows its track id and file name; its count columns stay empty.
        const OrphanedTrack& entry = library.orphaned[where.entry];
        switch (index.column()) {
            case id_column:
                return decimal(entry.track_id);
            case library_column:
                return QString::fromStdString(entry.filename);
            default:
                return {};
        }
    }
    switch (index.column()) {
        case id_column:
            return decimal(library.library_id);
        case library_column:
            return QString::fromStdString(library.library_name);
        case entries_column:
            return decimal(library.total_entries);
        default:
            return QString::number(library.orphaned.size());
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= result_columns) return {};
    if (role == Qt::DisplayRole) return headings_[section];
    if (role == Qt::TextAlignmentRole && (section == entries_column || section == orphans_column)) {
        return int(right_aligned);
    }
    return {};
}

bool ResultModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= result_columns ||
        (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return false;
    }
    headings_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

void ResultModel::sort(int column, Qt::SortOrder order) {
    if (!result_ || column < 0 || column >= result_columns) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selection and expansion hold on to rows; they follow their records.
    const QModelIndexList before = persistentIndexList();
    std::vector<Place> places;
    places.reserve(before.size());
    for (const QModelIndex& index : before) places.push_back(place(index));

    sort_libraries(column, order);
    // Entries show no counts, so by those columns they all tie and keep their order.
    if (column == id_column || column == library_column) {
        for (int library = 0; library < static_cast<int>(entry_at_row_.size()); ++library) {
            sort_entries(library, column, order);
        }
    }

    // Entry -> shown row, made only for the libraries that a held row lies in.
    std::vector<std::vector<int>> row_of_entry(entry_at_row_.size());
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const auto [library, entry] = places[i];
        const int column = before[i].column();
        if (entry < 0) {
            after.append(createIndex(row_of_library_[library], column, quintptr(0)));
            continue;
        }
        const std::vector<int>& order = entry_at_row_[library];
        std::vector<int>& rows = row_of_entry[library];
        if (!order.empty() && rows.empty()) {
            rows.resize(order.size());
            for (int row = 0; row < static_cast<int>(order.size()); ++row) rows[order[row]] = row;
        }
        after.append(
            createIndex(order.empty() ? entry : rows[entry], column, quintptr(library) + 1));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultModel::sort_libraries(int column, Qt::SortOrder order) {
    const std::vector<LibraryResult>& libraries = result_->libraries;
    if (column == library_column) {
        const std::vector<QCollatorSortKey> keys = sort_keys(
            libraries.size(),
            [&](std::size_t i) -> const std::string& { return libraries[i].library_name; });
        stable_sort(library_at_row_, order,
                    [&](int left, int right) { return keys[left].compare(keys[right]) < 0; });
    } else {
        stable_sort(library_at_row_, order, [&](int left, int right) {
            const LibraryResult& a = libraries[left];
            const LibraryResult& b = libraries[right];
            switch (column) {
                case id_column:
                    return a.library_id < b.library_id;
                case entries_column:
                    return a.total_entries < b.total_entries;
                default:
                    return a.orphaned.size() < b.orphaned.size();
            }
        });
    }
    for (int row = 0; row < static_cast<int>(library_at_row_.size()); ++row) {
        row_of_library_[library_at_row_[row]] = row;
    }
}

void ResultModel::sort_entries(int library, int column, Qt::SortOrder order) {
    const std::vector<OrphanedTrack>& entries = result_->libraries[library].orphaned;
    std::vector<int>& rows = entry_at_row_[library];
    if (entries.size() < 2) return;
    if (rows.empty()) {
        rows.resize(entries.size());
        std::iota(rows.begin(), rows.end(), 0);
    }
    if (column == library_column) {
        const std::vector<QCollatorSortKey> keys =
            sort_keys(entries.size(),
                      [&](std::size_t i) -> const std::string& { return entries[i].filename; });
        stable_sort(rows, order,
                    [&](int left, int right) { return keys[left].compare(keys[right]) < 0; });
    } else {
        stable_sort(rows, order, [&](int left, int right) {
            return entries[left].track_id < entries[right].track_id;
        });
    }
}

}  // namespace library_cleaner::gui
