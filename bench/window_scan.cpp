// The real window, scanning on request: prints "ready" once it is shown and idle, then for each
// line "scan" on standard input presses Scan as a screen reader does and prints the seconds from
// the start of the command until the tree has painted the new rows, and the bytes of heap then in
// use. Whoever runs it reads the process's resident size in between.
// Usage: window-scan DATABASE
#include <QtCore/qtestsupport_core.h>
#include <malloc.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QWindow>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/cleaner_app.h"
#include "gui/cleaner_window.h"
#include "gui/dialogs.h"

namespace {

using library_cleaner::gui::Dialogs;

// Any box means the run went wrong: say so instead of waiting for a click.
class FailingDialogs final : public Dialogs {
  public:
    void show_error(QWidget&, const QString&, const QString& message) override { fail(message); }
    void show_information(QWidget&, const QString&, const QString& message) override {
        fail(message);
    }
    bool ask_yes_no(QWidget&, const QString&, const QString& question) override {
        fail(question);
        return false;
    }
    std::optional<QString> choose_file(QWidget&, const QString&, const QString&) override {
        fail("file chooser");
        return std::nullopt;
    }
    library_cleaner::app::BackupSetChoice choose_backup_set(
        QWidget&, const library_cleaner::app::BackupSetList&) override {
        fail("list of backup sets");
        return {};
    }

  private:
    [[noreturn]] static void fail(const QString& message) {
        std::cerr << "window-scan: " << message.toStdString() << '\n';
        std::exit(1);
    }
};

template <class W>
W& named(const QWidget& root, const QString& name) {
    for (W* widget : root.findChildren<W*>()) {
        if (QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name) == name) {
            return *widget;
        }
    }
    std::cerr << "window-scan: no widget named " << name.toStdString() << '\n';
    std::exit(1);
}

// Notes when the tree last painted since Scan was pressed: the list may already be painted
// inside the command (the window paints while a command blocks) or only after it has returned.
class LastPaint final : public QObject {
  public:
    explicit LastPaint(QWidget& viewport) { viewport.installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && clock.isValid()) painted_at = clock.nsecsElapsed();
        return false;
    }

    QElapsedTimer clock;
    qint64 painted_at = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: window-scan DATABASE\n";
        return 2;
    }
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    QWidget root;
    FailingDialogs dialogs;
    library_cleaner::gui::CleanerWindow window(root, dialogs);
    library_cleaner::app::CleanerApp flow(window);
    window.attach(flow);
    root.show();
    if (!QTest::qWaitFor([&] { return root.windowHandle()->isExposed(); })) return 1;

    named<QLineEdit>(root, "SQLite-Datei").setText(QString::fromLocal8Bit(argv[1]));
    QPushButton& scan = named<QPushButton>(root, "Bibliotheken scannen");
    QTreeView& tree = named<QTreeView>(root, "Results");
    LastPaint paint(*tree.viewport());
    bool scanned = false;
    // Released comes just before clicked, which runs the command; clicked reaches this
    // connection, made after the window's own, once the command has returned.
    QObject::connect(&scan, &QPushButton::released, [&] { paint.clock.start(); });
    QObject::connect(&scan, &QPushButton::clicked, [&] { scanned = true; });

    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line) && line == "scan";) {
        scanned = false;
        paint.painted_at = -1;
        QAccessible::queryAccessibleInterface(&scan)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        if (!QTest::qWaitFor([&] { return scanned; }, 600'000)) return 1;
        // The paints the command left queued; the list shows with the last of them.
        QTest::qWait(200);
        if (paint.painted_at < 0) return 1;
        // Chunks in use, from the heap and mapped on their own alike.
        const struct mallinfo2 heap = mallinfo2();
        std::cout << "seconds=" << double(paint.painted_at) / 1e9
                  << " libraries=" << tree.model()->rowCount()
                  << " heap_in_use=" << heap.uordblks + heap.hblkhd << std::endl;
    }
    return 0;
}
