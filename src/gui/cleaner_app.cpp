#include "gui/cleaner_app.h"

#include <QApplication>
#include <QWidget>

namespace library_cleaner::gui {

int run(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.show();
    return application.exec();
}

}  // namespace library_cleaner::gui
