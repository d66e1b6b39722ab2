#include "gui/cleaner_app.h"

int main() {
    return library_cleaner::gui::run();
}
