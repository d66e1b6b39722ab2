#pragma once

#include <QDialog>

#include "app/cleaner_view.h"

class QPushButton;
class QTreeWidget;

namespace library_cleaner::gui {

// The list of backup sets that the Restore command offers: a row per set in a standard tree,
// which screen readers read through its table interface; Restore is the default button, the
// toolkit's Cancel and closing the dialog cancel, "Other backup set…" asks for the file chooser,
// "Delete…" hands the selected row back for the flow's question.
class BackupSetDialog final : public QDialog {
  public:
    BackupSetDialog(QWidget& parent, const app::BackupSetList& list);

    // What the user did; Cancel until a button was pressed.
    app::BackupSetChoice choice() const { return choice_; }

    QTreeWidget& sets() const { return *sets_; }
    QPushButton& restore_button() const { return *restore_; }
    QPushButton& other_button() const { return *other_; }
    QPushButton& delete_button() const { return *delete_; }

  private:
    void finish(app::BackupSetChoice::Action action);

    QTreeWidget* sets_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* other_ = nullptr;
    QPushButton* delete_ = nullptr;
    app::BackupSetChoice choice_;
};

}  // namespace library_cleaner::gui
