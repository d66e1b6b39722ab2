/*
 * Builds the toolkit's message boxes and file and backup-set choosers behind the `Dialogs`
 * interface. `make_message_box` creates one box type for every message. It shows the text
 * literally, lets the user select it with the mouse, and copies it with Ctrl+C. A message with an
 * overlong unbroken run is repeated in a scrollable detail section. `show_box` runs that box
 * modally, and each public method picks the icon, the buttons and the default button.
 */
#include "gui/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QRegularExpression>

#include "gui/backup_set_dialog.h"

namespace library_cleaner::gui {

namespace {

// Longer runs without a space do not fit the box's line and would be cut.
constexpr qsizetype longest_wrapping_run = 60;

// A run of at least 61 non-space characters matches. For example, a 70-character path with no
// spaces matches, and a 60-character one does not.
bool has_unbreakable_run(const QString& text) {
    // Static, so the pattern is compiled once and then reused by every box.
    static const QRegularExpression run(QString("\\S{%1,}").arg(longest_wrapping_run + 1));
    return run.match(text).hasMatch();
}

// Ctrl+C copies the whole message, as written.
class CopyableMessageBox final : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            // `text()` is the main message only, not the detailed text.
            QApplication::clipboard()->setText(text());
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// The box lives in a unique_ptr and is deleted when this function returns, after `exec` has
// finished.
QMessageBox::StandardButton show_box(QWidget& parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    const std::unique_ptr<QMessageBox> box =
        make_message_box(parent, icon, title, text, buttons, default_button);
    // `exec` returns the clicked standard button as an int, so the cast gives back the button.
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

}  // namespace

std::unique_ptr<QMessageBox> make_message_box(QWidget& parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button) {
    auto box = std::make_unique<CopyableMessageBox>(icon, title, text, buttons, &parent);
    // Engine messages may contain markup-like text; it must show as written.
    box->setTextFormat(Qt::PlainText);
    // Selectable by mouse only: keyboard focus on the text would take Ctrl+C from the box.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The detail section repeats the whole message, so the overlong run can be read in full by
    // scrolling.
    if (has_unbreakable_run(text)) box->setDetailedText(text);
    box->setDefaultButton(default_button);
    return box;
}

void MessageBoxDialogs::show_error(QWidget& parent, const QString& title, const QString& message) {
    show_box(parent, QMessageBox::Critical, title, message, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxDialogs::show_information(QWidget& parent, const QString& title,
                                         const QString& message) {
    show_box(parent, QMessageBox::Information, title, message, QMessageBox::Ok, QMessageBox::Ok);
}

// No is the default button, so pressing Enter right away answers no.
bool MessageBoxDialogs::ask_yes_no(QWidget& parent, const QString& title, const QString& question) {
    // The question precedes a deletion: Enter alone must not confirm it.
    return show_box(parent, QMessageBox::Question, title, question,
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> MessageBoxDialogs::choose_file(QWidget& parent, const QString& filter,
                                                      const QString& folder) {
    // The chooser returns an empty string when the user cancels.
    QString chosen = QFileDialog::getOpenFileName(&parent, QString(), folder, filter);
    // An empty result is therefore treated as a cancel.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

app::BackupSetChoice MessageBoxDialogs::choose_backup_set(QWidget& parent,
                                                          const app::BackupSetList& list) {
    // The dialog lives on the stack, and its choice is read after `exec` returns, however it was
    // closed.
    BackupSetDialog dialog(parent, list);
    dialog.exec();
    return dialog.choice();
}

}  // namespace library_cleaner::gui
