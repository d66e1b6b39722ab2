#pragma once

#include <cstddef>
#include <string>

#include "library_cleaner/progress.h"

namespace library_cleaner::cli {

// One line on the terminal's standard error, redrawn in place as the core reports progress and
// wiped when the command ends; does nothing when switched off.
class ProgressLine {
  public:
    // `phases`: how many phases the command passes; each takes an equal share of the bar.
    ProgressLine(bool enabled, int phases);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The callback for the core; empty when switched off, so that it costs nothing.
    ProgressCallback callback();
    // Removes the line, for instance before a question is asked.
    void clear() noexcept;

  private:
    void show(const Progress& progress);

    bool enabled_;
    int phases_;
    int shown_permille_ = -1;
    std::size_t width_ = 0;
};

}  // namespace library_cleaner::cli
