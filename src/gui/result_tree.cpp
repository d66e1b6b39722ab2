#include "gui/result_tree.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <utility>
#include <vector>

#include "gui/result_model.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace library_cleaner::gui {

namespace {

// glibc keeps freed memory for later allocations, and the records of a scan are many small
// ones: without this, the window would stay as large as its largest scan.
void give_back_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

ResultTree::ResultTree(QWidget* parent) : QTreeView(parent), model_(new ResultModel(this)) {
    setAccessibleName("Results");
    setUniformRowHeights(true);
    setModel(model_);
    model_->setHeaderData(app::id_column, Qt::Horizontal, QString::fromUtf8(app::id_heading));
    header()->setStretchLastSection(false);
    for (int column = 0; column < app::result_columns; ++column) {
        setColumnWidth(column, app::result_column_widths[column]);
    }

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    clear_sorting();
    connect(header(), &QHeaderView::sortIndicatorChanged, model_,
            [this](int column, Qt::SortOrder order) { model_->sort(column, order); });
}

void ResultTree::show_result(std::shared_ptr<const ScanResult> result) {
    clear_sorting();
    model_->set_result(std::move(result));
    give_back_free_memory();

    // The style keeps `margin` on either side of an item's text; library rows sit one
    // indentation in, behind their expand mark, entries one further.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int minimum = app::result_column_widths[app::id_column];
    setColumnWidth(app::id_column,
                   model_->rows() == nullptr
                       ? minimum
                       : app::id_column_width(*model_->rows(), minimum, indentation(), 2 * margin,
                                              [this](std::size_t digits) {
                                                  return fontMetrics().horizontalAdvance(QString(
                                                      static_cast<qsizetype>(digits), u'0'));
                                              }));
}

void ResultTree::set_heading(app::ResultColumn column, const QString& heading) {
    model_->setHeaderData(column, Qt::Horizontal, heading);
}

bool ResultTree::event(QEvent* event) {
    // Ctrl+C belongs to the tree, not to a shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

void ResultTree::keyPressEvent(QKeyEvent* event) {
    // By itself the view would copy only the current cell.
    if (event->matches(QKeySequence::Copy)) {
        copy_selected_rows();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ResultTree::copy_selected_rows() const {
    std::vector<app::RowRef> rows;
    for (const QModelIndex& row : selectionModel()->selectedRows()) {
        rows.push_back(model_->record(row));
    }
    if (rows.empty()) return;
    QApplication::clipboard()->setText(
        QString::fromStdString(model_->row_model().copy_text(rows, "\n")));
}

void ResultTree::clear_sorting() {
    const QSignalBlocker quiet(header());
    header()->setSortIndicator(-1, Qt::AscendingOrder);
}

}  // namespace library_cleaner::gui
