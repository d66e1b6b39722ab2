#include "gui/cleaner_app.h"

int main(int argc, char** argv) { return library_cleaner::gui::run(argc, argv); }
