#pragma once

#include "library_cleaner/progress.h"

class QProgressBar;

namespace library_cleaner::gui {

// Drives a progress bar from the core's progress reports while a command blocks the window.
// The bar has no text of its own and is hidden whenever no command runs.
class CommandProgress {
  public:
    // How many phases the command passes: 1 for a scan, all of them for a cleanup.
    CommandProgress(QProgressBar& bar, int phases);
    ~CommandProgress();
    CommandProgress(const CommandProgress&) = delete;
    CommandProgress& operator=(const CommandProgress&) = delete;

    // Moves and repaints the bar; nothing else of the window runs meanwhile.
    void operator()(const Progress& progress);

  private:
    QProgressBar& bar_;
    int phases_;
};

}  // namespace library_cleaner::gui
