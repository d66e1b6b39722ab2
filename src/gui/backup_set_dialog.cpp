/*
 * Shows backup sets as a list and records what the user picked: restore or delete the selected
 * row, choose another source, or cancel. The rows, headings, button labels and preselected row all
 * come from the given BackupSetList. Every button except Cancel goes through finish, as does
 * activating a row; finish stores the action, plus the row index for restore and delete, in
 * choice_ and then accepts. Cancel rejects without calling finish.
 */
#include "gui/backup_set_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace library_cleaner::gui {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Columns 1 and 2 hold counts and sizes; columns 0 and 3 keep the default alignment.
constexpr int entries_column = 1;
constexpr int size_column = 2;

}  // namespace

BackupSetDialog::BackupSetDialog(QWidget& parent, const app::BackupSetList& list)
    : QDialog(&parent) {
    setWindowTitle(qt(list.title));
    resize(720, 360);
    auto* layout = new QVBoxLayout(this);

    auto* prompt = new QLabel(qt(list.prompt));
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);

    // Created without a parent; addWidget later puts it under the dialog, which then owns it.
    sets_ = new QTreeWidget;
    // A flat list: no lines or room for children.
    sets_->setRootIsDecorated(false);
    sets_->setUniformRowHeights(true);
    sets_->setSelectionMode(QAbstractItemView::SingleSelection);
    sets_->setSelectionBehavior(QAbstractItemView::SelectRows);
    sets_->setAllColumnsShowFocus(true);
    sets_->setColumnCount(4);
    sets_->setHeaderLabels(
        {qt(list.headings[0]), qt(list.headings[1]), qt(list.headings[2]), qt(list.headings[3])});
    // Counts and sizes to the right, so that their digits line up.
    for (const int column : {entries_column, size_column}) {
        sets_->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    // A screen reader names the list by what the prompt says; an item view has no label.
    sets_->setAccessibleName(qt(list.prompt));
    for (const auto& row : list.rows) {
        // Passing sets_ as the parent appends the item as a top-level row, so its row index
        // matches its index in list.rows.
        auto* item = new QTreeWidgetItem(sets_, {qt(row[0]), qt(row[1]), qt(row[2]), qt(row[3])});
        for (const int column : {entries_column, size_column}) {
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    // The last column takes the remaining width, while the first three fit their content.
    sets_->header()->setStretchLastSection(true);
    sets_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    sets_->header()->setSectionResizeMode(entries_column, QHeaderView::ResizeToContents);
    sets_->header()->setSectionResizeMode(size_column, QHeaderView::ResizeToContents);
    // An index that is out of range, such as 0 for an empty list, leaves nothing selected, which
    // keeps restore and delete disabled below.
    if (list.selected < list.rows.size()) {
        QTreeWidgetItem* selected = sets_->topLevelItem(static_cast<int>(list.selected));
        sets_->setCurrentItem(selected);
        selected->setSelected(true);
    }
    layout->addWidget(sets_, 1);

    auto* buttons = new QDialogButtonBox;
    other_ = buttons->addButton(qt(list.other_button), QDialogButtonBox::ActionRole);
    delete_ = buttons->addButton(qt(list.delete_button), QDialogButtonBox::ActionRole);
    restore_ = buttons->addButton(qt(list.restore_button), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    // As the default button, restore is what Enter presses in the dialog.
    restore_->setDefault(true);
    restore_->setEnabled(sets_->currentItem() != nullptr);
    delete_->setEnabled(sets_->currentItem() != nullptr);
    layout->addWidget(buttons);

    connect(restore_, &QPushButton::clicked, this,
            [this] { finish(app::BackupSetChoice::Action::restore); });
    connect(other_, &QPushButton::clicked, this,
            [this] { finish(app::BackupSetChoice::Action::other); });
    connect(delete_, &QPushButton::clicked, this,
            [this] { finish(app::BackupSetChoice::Action::remove); });
    // Cancel rejects the dialog without calling finish.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(sets_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        restore_->setEnabled(current != nullptr);
        delete_->setEnabled(current != nullptr);
    });
    // Activating a row restores it, just as the restore button does.
    connect(sets_, &QTreeWidget::itemActivated, this,
            [this] { finish(app::BackupSetChoice::Action::restore); });
    sets_->setFocus();
}

void BackupSetDialog::finish(app::BackupSetChoice::Action action) {
    choice_.action = action;
    // The other action needs no row, so choice_.row keeps whatever it held.
    if (action == app::BackupSetChoice::Action::restore ||
        action == app::BackupSetChoice::Action::remove) {
        QTreeWidgetItem* current = sets_->currentItem();
        // With no current row, nothing is stored and the dialog stays open.
        if (current == nullptr) return;
        choice_.row = static_cast<std::size_t>(sets_->indexOfTopLevelItem(current));
    }
    accept();
}

}  // namespace library_cleaner::gui
