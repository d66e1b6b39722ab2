#include "gui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace library_cleaner::gui {

namespace {

QMessageBox::StandardButton show_box(QWidget& parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, &parent);
    // Engine messages may contain markup-like text; it must show as written.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void MessageBoxDialogs::show_error(QWidget& parent, const QString& title, const QString& message) {
    show_box(parent, QMessageBox::Critical, title, message, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxDialogs::show_information(QWidget& parent, const QString& title,
                                         const QString& message) {
    show_box(parent, QMessageBox::Information, title, message, QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBoxDialogs::ask_yes_no(QWidget& parent, const QString& title, const QString& question) {
    // The question precedes a deletion: Enter alone must not confirm it.
    return show_box(parent, QMessageBox::Question, title, question,
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> MessageBoxDialogs::choose_file(QWidget& parent, const QString& filter) {
    QString chosen = QFileDialog::getOpenFileName(&parent, QString(), QString(), filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

}  // namespace library_cleaner::gui
