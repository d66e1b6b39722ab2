#include "gui/result_tree.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "gui/result_model.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace library_cleaner::gui {

namespace {

constexpr int id_column_minimum = 70;

// Characters of the decimal form, sign included.
qsizetype decimal_length(const Integer& number) {
    if (number < 0 || number > std::numeric_limits<qulonglong>::max()) {
        return static_cast<qsizetype>(number.str().size());
    }
    qsizetype digits = 1;
    for (auto rest = number.convert_to<qulonglong>(); rest >= 10; rest /= 10) ++digits;
    return digits;
}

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
    model_->setHeaderData(id_column, Qt::Horizontal, QStringLiteral("ID"));
    header()->setStretchLastSection(false);
    setColumnWidth(id_column, id_column_minimum);
    setColumnWidth(library_column, 360);
    setColumnWidth(entries_column, 100);
    setColumnWidth(orphans_column, 100);

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    clear_sorting();
    connect(header(), &QHeaderView::sortIndicatorChanged, model_,
            [this](int column, Qt::SortOrder order) { model_->sort(column, order); });
}

void ResultTree::show_result(std::shared_ptr<const ScanResult> result) {
    qsizetype library_digits = 0;
    qsizetype track_digits = 0;
    if (result) {
        for (const LibraryResult& library : result->libraries) {
            library_digits = std::max(library_digits, decimal_length(library.library_id));
            for (const OrphanedTrack& entry : library.orphaned) {
                track_digits = std::max(track_digits, decimal_length(entry.track_id));
            }
        }
    }
    clear_sorting();
    model_->set_result(std::move(result));
    give_back_free_memory();

    // Wide enough for the digits after the indentation, from the digits' width alone:
    // measuring every one of a few hundred thousand ids would cost more than showing them. One
    // digit more than the longest id, since drawing may round glyph advances up where measuring
    // a string does not (seen on X11: seven-digit ids were cut). The style keeps `margin` on
    // either side of an item's text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    auto width = [&](int levels, qsizetype characters) {
        return levels * indentation() +
               fontMetrics().horizontalAdvance(QString(characters + 1, u'0')) + 2 * margin;
    };
    // Library rows sit one indentation in, behind their expand mark; entries one further.
    setColumnWidth(id_column,
                   std::max({id_column_minimum, width(1, library_digits), width(2, track_digits)}));
}

void ResultTree::set_heading(ResultColumn column, const QString& heading) {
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
    QModelIndexList selected = selectionModel()->selectedRows();
    // In the order shown, children under their library.
    auto shown_at = [](const QModelIndex& index) {
        return index.parent().isValid() ? std::pair{index.parent().row(), index.row()}
                                        : std::pair{index.row(), -1};
    };
    std::ranges::sort(selected, {}, shown_at);
    QString text;
    for (const QModelIndex& row : selected) {
        for (int column = 0; column < result_columns; ++column) {
            if (column > 0) text += u'\t';
            text += row.siblingAtColumn(column).data().toString();
        }
        text += u'\n';
    }
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void ResultTree::clear_sorting() {
    const QSignalBlocker quiet(header());
    header()->setSortIndicator(-1, Qt::AscendingOrder);
}

}  // namespace library_cleaner::gui
