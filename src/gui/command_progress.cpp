#include "gui/command_progress.h"

#include <QLayout>
#include <QProgressBar>

#include "app/progress_position.h"

namespace library_cleaner::gui {

namespace {

// Lays out and paints the window of `bar` now: the event loop does not run during a command.
void show_now(QProgressBar& bar) {
    QWidget* window = bar.window();
    if (window->layout() != nullptr) window->layout()->activate();
    bar.repaint();
}

}  // namespace

CommandProgress::CommandProgress(QProgressBar& bar, int phases) : bar_(bar), phases_(phases) {
    bar_.setRange(0, app::progress_end(phases_));
    bar_.setValue(0);
    bar_.show();
    show_now(bar_);
}

CommandProgress::~CommandProgress() {
    bar_.hide();
    if (QLayout* layout = bar_.window()->layout()) layout->activate();
}

void CommandProgress::operator()(const Progress& progress) {
    const int value = app::progress_position(progress, phases_);
    if (value == bar_.value()) return;
    bar_.setValue(value);
    show_now(bar_);
}

}  // namespace library_cleaner::gui
