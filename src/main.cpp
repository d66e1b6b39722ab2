#include <QApplication>
#include <QDir>
#include <QIcon>

#include "gui/cleaner_window.h"

namespace {

// Runs as soon as the application object exists: the window icon and the desktop entry's name,
// which docks and task switchers use to group the window with its menu entry.
void _announce_desktop_identity() {
    QGuiApplication::setDesktopFileName(QStringLiteral(CLEANER_APP_ID));
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icons"));
    for (const QString& name : sizes.entryList(QDir::Files)) {
        icon.addFile(sizes.filePath(name));
    }
    QApplication::setWindowIcon(icon);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(_announce_desktop_identity)

int main() {
    return library_cleaner::gui::run();
}
