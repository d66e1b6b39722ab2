#include "gui/command_progress.h"

#include <QLayout>
#include <QProgressBar>
#include <algorithm>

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
    bar_.setRange(0, phases_ * steps_per_phase);
    bar_.setValue(0);
    bar_.show();
    show_now(bar_);
}

CommandProgress::~CommandProgress() {
    bar_.hide();
    if (QLayout* layout = bar_.window()->layout()) layout->activate();
}

void CommandProgress::operator()(const Progress& progress) {
    // A scan's phase is the first; within a cleanup, each phase takes an equal share.
    const int phase = std::min(static_cast<int>(progress.phase), phases_ - 1);
    const int within = progress.total == 0 ? steps_per_phase
                                           : static_cast<int>(static_cast<double>(progress.done) /
                                                              static_cast<double>(progress.total) *
                                                              steps_per_phase);
    const int value = phase * steps_per_phase + within;
    if (value == bar_.value()) return;
    bar_.setValue(value);
    show_now(bar_);
}

}  // namespace library_cleaner::gui
