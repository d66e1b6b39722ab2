#include "gui/result_tree.h"

#include <QTreeWidget>
#include <limits>
#include <memory>
#include <vector>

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

}  // namespace

void fill_result_tree(QTreeWidget& tree, const ScanResult& result) {
    // Items are built detached and inserted in one go: adding them one by one to a shown
    // tree costs seconds for a few hundred thousand entries.
    std::vector<std::unique_ptr<QTreeWidgetItem>> rows;
    rows.reserve(result.libraries.size());
    for (const LibraryResult& library : result.libraries) {
        auto row = std::make_unique<QTreeWidgetItem>(
            QStringList{decimal(library.library_id), QString::fromStdString(library.library_name),
                        decimal(library.total_entries), QString::number(library.orphaned.size())});
        row->setTextAlignment(entries_column, right_aligned);
        row->setTextAlignment(orphans_column, right_aligned);
        QList<QTreeWidgetItem*> entries;
        entries.reserve(static_cast<qsizetype>(library.orphaned.size()));
        for (const OrphanedTrack& entry : library.orphaned) {
            entries.append(new QTreeWidgetItem(
                QStringList{decimal(entry.track_id), QString::fromStdString(entry.filename)}));
        }
        row->addChildren(entries);
        rows.push_back(std::move(row));
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (std::unique_ptr<QTreeWidgetItem>& row : rows) items.append(row.release());

    tree.setUpdatesEnabled(false);
    tree.clear();
    tree.addTopLevelItems(items);
    tree.setUpdatesEnabled(true);
}

}  // namespace library_cleaner::gui
