// Shows the window, scans the given database and saves a picture of the window after the scan,
// or with --progress one while the scan is half done.
// Usage: gui_screenshot DATABASE PICTURE.png [--progress]
#include <QtCore/qtestsupport_core.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QWindow>
#include <iostream>
#include <string_view>

#include "accessible_lookup.h"
#include "app/cleaner_app.h"
#include "gui/cleaner_window.h"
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
    std::optional<QString> choose_file(QWidget& parent, const QString&, const QString&) override {
        show_error(parent, {}, "file chooser");
        return std::nullopt;
    }
    library_cleaner::app::BackupSetChoice choose_backup_set(
        QWidget& parent, const library_cleaner::app::BackupSetList&) override {
        show_error(parent, {}, "list of backup sets");
        return {};
    }
};

// Takes the picture from the screen once the bar has passed half of its way: the bar is painted
// and shown on the screen only while the scan blocks the event loop.
class HalfwayPicture final : public QObject {
  public:
    HalfwayPicture(QProgressBar& bar, QWidget& window, QString file)
        : bar_(bar), window_(window), file_(std::move(file)) {
        bar.installEventFilter(this);
    }
    bool saved = false;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || saved) return false;
        // The paint before this one is on the screen by now.
        if (halfway_) {
            saved = window_.screen()->grabWindow(window_.winId()).save(file_, "PNG");
            if (!saved) std::cerr << "could not write " << file_.toStdString() << '\n';
        }
        halfway_ = bar_.value() * 2 >= bar_.maximum() && bar_.maximum() > 0;
        return false;
    }

  private:
    QProgressBar& bar_;
    QWidget& window_;
    QString file_;
    bool halfway_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const bool progress = argc == 4 && std::string_view(argv[3]) == "--progress";
    if (argc != 3 && !progress) {
        std::cerr << "usage: gui_screenshot DATABASE PICTURE.png [--progress]\n";
        return 2;
    }
    QApplication application(argc, argv);
    QWidget root;
    FailingDialogs dialogs;
    library_cleaner::gui::CleanerWindow window(root, dialogs);
    library_cleaner::app::CleanerApp app(window);
    window.attach(app);
    root.show();
    if (!QTest::qWaitFor([&] { return root.windowHandle()->isExposed(); })) return 1;
    // The first language check re-applies the texts and resets the status line: let it pass.
    QTest::qWait(500);

    using test_support::find_accessible;
    find_accessible<QLineEdit>(root, "SQLite-Datei")->setText(QString::fromLocal8Bit(argv[1]));
    if (progress) {
        HalfwayPicture picture(*root.findChild<QProgressBar*>(), root,
                               QString::fromLocal8Bit(argv[2]));
        find_accessible<QPushButton>(root, "Bibliotheken scannen")->click();
        return picture.saved ? 0 : 1;
    }
    find_accessible<QPushButton>(root, "Bibliotheken scannen")->click();
    QTreeView* tree = find_accessible<QTreeView>(root, "Results");
    const QAbstractItemModel& rows = *tree->model();
    for (int row = 0; row < rows.rowCount(); ++row) {
        if (rows.rowCount(rows.index(row, 0)) > 0) {
            tree->expand(rows.index(row, 0));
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
