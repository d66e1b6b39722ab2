#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>
#include <optional>

#include "app/cleaner_view.h"

class QWidget;

namespace library_cleaner::gui {

// The window's modal boxes and its file chooser, behind one seam so that tests can answer them.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual void show_error(QWidget& parent, const QString& title, const QString& message) = 0;
    virtual void show_information(QWidget& parent, const QString& title,
                                  const QString& message) = 0;
    virtual bool ask_yes_no(QWidget& parent, const QString& title, const QString& question) = 0;
    // `filter` in QFileDialog's form, opening in `folder`; nothing when the user cancels.
    virtual std::optional<QString> choose_file(QWidget& parent, const QString& filter,
                                               const QString& folder) = 0;
    // The list of backup sets, modal.
    virtual app::BackupSetChoice choose_backup_set(QWidget& parent,
                                                   const app::BackupSetList& list) = 0;
};

// The toolkit's own boxes and file dialog.
class MessageBoxDialogs final : public Dialogs {
  public:
    void show_error(QWidget& parent, const QString& title, const QString& message) override;
    void show_information(QWidget& parent, const QString& title, const QString& message) override;
    bool ask_yes_no(QWidget& parent, const QString& title, const QString& question) override;
    std::optional<QString> choose_file(QWidget& parent, const QString& filter,
                                       const QString& folder) override;
    app::BackupSetChoice choose_backup_set(QWidget& parent,
                                           const app::BackupSetList& list) override;
};

// The box that MessageBoxDialogs shows: plain text that can be selected and copied, and a
// message with a run too long to wrap (a path) also in a scrollable detail.
std::unique_ptr<QMessageBox> make_message_box(QWidget& parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button);

}  // namespace library_cleaner::gui
