#pragma once

#include <QTreeWidgetItem>

class QTreeWidget;

namespace library_cleaner::gui {

// A row of the result tree that sorts numbers as numbers of any width and names by the locale.
class ResultItem final : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};

// Clicking a heading sorts libraries and, within each, entries; clicking it again reverses.
// Ctrl+C copies the selected rows as tab-separated text.
void make_tree_sortable_and_copyable(QTreeWidget& tree);

// Back to the order the rows were added in, with no heading marked.
void clear_tree_sorting(QTreeWidget& tree);

}  // namespace library_cleaner::gui
