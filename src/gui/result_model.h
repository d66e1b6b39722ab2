#pragma once

#include <QAbstractItemModel>
#include <array>
#include <memory>

#include "app/row_model.h"
#include "app/scan_rows.h"
#include "library_cleaner/models.h"

namespace library_cleaner::gui {

inline constexpr Qt::Alignment right_alignment = Qt::AlignRight | Qt::AlignVCenter;

// The scan records as the tree shows them, through the flow's row model: a row per library,
// its orphaned entries as its children. Rows and texts are answered from the records
// themselves, so a scan of hundreds of thousands of entries costs the tree nothing per entry;
// sorting reorders row numbers only.
class ResultModel final : public QAbstractItemModel {
  public:
    using QAbstractItemModel::QAbstractItemModel;

    // Shows `result` in the order of the scan, in place of the records shown so far, which this
    // model lets go of at once.
    void set_result(std::shared_ptr<const ScanResult> result);
    const app::ScanRows* rows() const { return source_.get(); }
    const app::RowModel& row_model() const { return rows_; }
    // The record that `index` shows.
    app::RowRef record(const QModelIndex& index) const;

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

    // As the row model sorts, names by the user's locale.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  private:
    std::shared_ptr<const app::ScanRows> source_;
    app::RowModel rows_;
    std::array<QString, app::result_columns> headings_;
};

}  // namespace library_cleaner::gui
