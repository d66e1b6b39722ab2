// Shows the window, scans the given database and saves a picture of the window.
// Usage: gui_screenshot DATABASE PICTURE.png
#include <QtCore/qtestsupport_core.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWindow>
#include <iostream>

#include "accessible_lookup.h"
#include "gui/cleaner_app.h"
#include "gui/dialogs.h"

namespace {

using library_cleaner::gui::Dialogs;

// Any box means the demo went wrong: report it instead of waiting for a click.
class FailingDialogs final : public Dialogs {
  public:
    void show_error(QWidget&, const QString&, const QString& message) override {
        std::cerr << "error: " << message.toStdString() << '\n';
        std::exit(1);
    }
    void show_information(QWidget&, const QString&, const QString& message) override {
        show_error(*QApplication::activeWindow(), {}, message);
    }
    bool ask_yes_no(QWidget& parent, const QString&, const QString& question) override {
        show_error(parent, {}, question);
        return false;
    }
    std::optional<QString> choose_file(QWidget& parent, const QString&) override {
        show_error(parent, {}, "file chooser");
        return std::nullopt;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gui_screenshot DATABASE PICTURE.png\n";
        return 2;
    }
    QApplication application(argc, argv);
    QWidget root;
    FailingDialogs dialogs;
    library_cleaner::gui::CleanerApp app(root, dialogs);
    root.show();
    if (!QTest::qWaitFor([&] { return root.windowHandle()->isExposed(); })) return 1;
    // The first language check re-applies the texts and resets the status line: let it pass.
    QTest::qWait(500);

    using test_support::find_accessible;
    find_accessible<QLineEdit>(root, "SQLite-Datei")->setText(QString::fromLocal8Bit(argv[1]));
    find_accessible<QPushButton>(root, "Bibliotheken scannen")->click();
    QTreeWidget* tree = find_accessible<QTreeWidget>(root, "Results");
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        if (tree->topLevelItem(row)->childCount() > 0) {
            tree->topLevelItem(row)->setExpanded(true);
            break;
        }
    }
    QTest::qWait(100);
    if (!root.grab().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::cerr << "could not write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
