/*
 * Makes a QTreeWidget of results sortable by clicking a heading and lets Ctrl+C copy the selected
 * rows. `ResultItem` compares the library column by locale collation and every other column as a
 * decimal number. `make_tree_sortable_and_copyable` connects heading clicks to `sortItems` and
 * attaches a `RowCopy` event filter. `clear_tree_sorting` removes the sort mark without triggering
 * a sort.
 */
#include "gui/result_tree_interaction.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QTreeWidget>

#include "gui/result_tree.h"

namespace library_cleaner::gui {

namespace {

// Orders decimal texts of any width by value; an empty cell comes first.
int compare_decimal(QStringView left, QStringView right) {
    // Example: left "" and right "5" gives 0 - 1 = -1, so the empty cell comes first. Two empty
    // cells compare equal.
    if (left.isEmpty() || right.isEmpty()) return int(!left.isEmpty()) - int(!right.isEmpty());
    const bool left_negative = left.startsWith(u'-');
    const bool right_negative = right.startsWith(u'-');
    // Any negative value comes before any non-negative one.
    if (left_negative != right_negative) return left_negative ? -1 : 1;
    // For two negatives the magnitudes are compared in swapped order. Example: "-12" against "-3"
    // compares "3" with "12", giving -1, so -12 comes first.
    if (left_negative) return compare_decimal(right.sliced(1), left.sliced(1));
    // Example: "9" against "10" is decided by length, 1 < 2. Digits of equal length compare
    // lexicographically, which is also their numeric order.
    if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
    return left.compare(right);
}

// Built again only when the user's locale changes: making one per comparison is slow.
const QCollator& locale_collator() {
    // Same cached collator as the model's: rebuilt only on a locale change or while numeric mode
    // is still off.
    static QCollator collator;
    if (collator.locale() != QLocale() || !collator.numericMode()) {
        collator = QCollator(QLocale());
        collator.setNumericMode(true);
    }
    return collator;
}

QString row_text(const QTreeWidgetItem& item, int columns) {
    QStringList cells;
    for (int column = 0; column < columns; ++column) cells << item.text(column);
    // Cells of one row are separated by tabs.
    return cells.join(u'\t');
}

// Takes Ctrl+C from the tree, which by itself would copy only the current cell.
class RowCopy final : public QObject {
  public:
    // Parented to the tree, so it is deleted with the tree.
    explicit RowCopy(QTreeWidget& tree) : QObject(&tree), tree_(tree) {
        tree.installEventFilter(this);
    }

    // Accepting the ShortcutOverride stops a window shortcut from taking Ctrl+C. The copy itself
    // happens on KeyPress, and returning true keeps the tree from copying only the current cell.
    bool eventFilter(QObject*, QEvent* event) override {
        const bool copy =
            (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy);
        if (!copy) return false;
        event->accept();
        if (event->type() == QEvent::KeyPress) copy_selected_rows();
        return true;
    }

  private:
    void copy_selected_rows() {
        QStringList rows;
        // In the order shown, children under their library.
        for (QTreeWidgetItemIterator it(&tree_, QTreeWidgetItemIterator::Selected); *it; ++it) {
            rows << row_text(**it, tree_.columnCount());
        }
        // Rows are joined by newlines, and the last row also ends with one.
        if (!rows.isEmpty()) QApplication::clipboard()->setText(rows.join(u'\n') + u'\n');
    }

    QTreeWidget& tree_;
};

}  // namespace

bool ResultItem::operator<(const QTreeWidgetItem& other) const {
    // An item not yet in a tree compares by column 0.
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    if (column == library_column) {
        // Library names are collated in numeric mode, so digit runs in names compare by value.
        return locale_collator().compare(text(column), other.text(column)) < 0;
    }
    return compare_decimal(text(column), other.text(column)) < 0;
}

void make_tree_sortable_and_copyable(QTreeWidget& tree) {
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    QHeaderView& header = *tree.header();
    header.setSectionsClickable(true);
    header.setSortIndicatorShown(true);
    clear_tree_sorting(tree);
    QObject::connect(&header, &QHeaderView::sortIndicatorChanged, &tree,
                     [&tree](int column, Qt::SortOrder order) {
                         // A column of -1 means no sort, and this guard keeps it from reaching
                         // `sortItems`.
                         if (column >= 0) tree.sortItems(column, order);
                     });
    // Owned by the tree through its parent, so the pointer need not be kept.
    new RowCopy(tree);
}

void clear_tree_sorting(QTreeWidget& tree) {
    // Blocking the header's signals stops the reset from emitting `sortIndicatorChanged` and
    // re-sorting.
    const QSignalBlocker quiet(tree.header());
    tree.header()->setSortIndicator(-1, Qt::AscendingOrder);
}

}  // namespace library_cleaner::gui
