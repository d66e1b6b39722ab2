#pragma once

#include <QAbstractItemModel>
#include <array>
#include <memory>
#include <vector>

#include "library_cleaner/models.h"

namespace library_cleaner::gui {

enum ResultColumn { id_column, library_column, entries_column, orphans_column };

inline constexpr int result_columns = 4;
inline constexpr Qt::Alignment right_aligned = Qt::AlignRight | Qt::AlignVCenter;

// The scan records as the tree shows them: a row per library, its orphaned entries as its
// children. Rows and texts are answered from the records themselves, so a scan of hundreds of
// thousands of entries costs the tree nothing per entry; sorting reorders row numbers only.
class ResultModel final : public QAbstractItemModel {
  public:
    using QAbstractItemModel::QAbstractItemModel;

    // Shows `result` in the order of the scan, in place of the records shown so far, which this
    // model lets go of at once.
    void set_result(std::shared_ptr<const ScanResult> result);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    // Libraries and, within each, entries; stable, so equal rows keep the order they had.
    // Numbers compare by value at any width, names by the user's locale.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  private:
    // Where a shown row's record lies: its library and, for an entry, its place in the list.
    struct Place {
        int library;
        int entry;  // -1 for the library's own row
    };

    Place place(const QModelIndex& index) const;
    int entry_at(int library, int row) const;
    void sort_libraries(int column, Qt::SortOrder order);
    void sort_entries(int library, int column, Qt::SortOrder order);

    std::shared_ptr<const ScanResult> result_;
    // Shown row -> library, and back.
    std::vector<int> library_at_row_;
    std::vector<int> row_of_library_;
    // Per library, shown row -> entry; empty while the entries are in the order of the scan.
    std::vector<std::vector<int>> entry_at_row_;
    std::array<QString, result_columns> headings_;
};

}  // namespace library_cleaner::gui
