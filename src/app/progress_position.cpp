/*
 * Maps a Progress onto a bar of `phases` × steps_per_phase parts, each earlier phase filling one
 * whole share.
 */
#include "app/progress_position.h"

#include <algorithm>

namespace library_cleaner::app {

int progress_position(const Progress& progress, int phases) {
    const int phase = std::min(static_cast<int>(progress.phase), std::max(phases, 1) - 1);
    // A zero total counts as a finished phase; phase 1 of 3 with 250 of 1000 done gives 1000 + 250
    // = 1250.
    const int within = progress.total == 0 ? steps_per_phase
                                           : static_cast<int>(static_cast<double>(progress.done) /
                                                              static_cast<double>(progress.total) *
                                                              steps_per_phase);
    return phase * steps_per_phase + within;
}

}  // namespace library_cleaner::app
