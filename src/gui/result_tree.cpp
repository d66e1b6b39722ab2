#include "gui/result_tree.h"

#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "gui/result_tree_interaction.h"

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

constexpr int id_column_minimum = 70;

// Wide enough for `characters` digits after `levels` of indentation, from the digits' width
// alone: measuring every one of a few hundred thousand ids would cost more than the fill. One
// digit more than the longest id, since drawing may round glyph advances up where measuring a
// string does not (seen on X11: seven-digit ids were cut).
int id_width(const QTreeWidget& tree, int levels, qsizetype characters) {
    // The style keeps this margin on either side of an item's text.
    const int margin = tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &tree) + 1;
    return levels * tree.indentation() +
           tree.fontMetrics().horizontalAdvance(QString(characters + 1, u'0')) + 2 * margin;
}

}  // namespace

void fill_result_tree(QTreeWidget& tree, const ScanResult& result) {
    // Items are built detached and inserted in one go: adding them one by one to a shown
    // tree costs seconds for a few hundred thousand entries.
    std::vector<std::unique_ptr<QTreeWidgetItem>> rows;
    rows.reserve(result.libraries.size());
    qsizetype library_digits = 0;
    qsizetype track_digits = 0;
    for (const LibraryResult& library : result.libraries) {
        auto row = std::make_unique<ResultItem>(
            QStringList{decimal(library.library_id), QString::fromStdString(library.library_name),
                        decimal(library.total_entries), QString::number(library.orphaned.size())});
        library_digits = std::max(library_digits, row->text(id_column).size());
        row->setTextAlignment(entries_column, right_aligned);
        row->setTextAlignment(orphans_column, right_aligned);
        QList<QTreeWidgetItem*> entries;
        entries.reserve(static_cast<qsizetype>(library.orphaned.size()));
        for (const OrphanedTrack& entry : library.orphaned) {
            entries.append(new ResultItem(
                QStringList{decimal(entry.track_id), QString::fromStdString(entry.filename)}));
            track_digits = std::max(track_digits, entries.back()->text(id_column).size());
        }
        row->addChildren(entries);
        rows.push_back(std::move(row));
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (std::unique_ptr<QTreeWidgetItem>& row : rows) items.append(row.release());

    tree.setUpdatesEnabled(false);
    tree.clear();
    clear_tree_sorting(tree);
    tree.addTopLevelItems(items);
    // Library rows sit one indentation in, behind their expand mark; entries one further.
    tree.setColumnWidth(id_column, std::max({id_column_minimum, id_width(tree, 1, library_digits),
                                             id_width(tree, 2, track_digits)}));
    tree.setUpdatesEnabled(true);
}

}  // namespace library_cleaner::gui
