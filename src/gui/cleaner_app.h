#pragma once

namespace library_cleaner::gui {

// Creates the window and runs the event loop until it is closed.
int run(int argc, char** argv);

}  // namespace library_cleaner::gui
