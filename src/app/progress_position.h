#pragma once

#include "library_cleaner/progress.h"

namespace library_cleaner::app {

// Parts of a progress bar per phase: fine enough for a smooth bar on any screen.
inline constexpr int steps_per_phase = 1000;

// The bar's end for a command of `phases` phases (1 for a scan, all of them for a cleanup).
constexpr int progress_end(int phases) {
    return phases * steps_per_phase;
}

// Where the bar stands for `progress`: a scan's phase is the first; within a cleanup, each
// phase takes an equal share.
int progress_position(const Progress& progress, int phases);

}  // namespace library_cleaner::app
