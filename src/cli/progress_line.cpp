/*
 * Draws a bar on standard error that the core's callback redraws in place, and wipes it when the
 * ProgressLine is cleared or destroyed.
 */
#include "cli/progress_line.h"

#include <algorithm>

#include "cli/console.h"

namespace library_cleaner::cli {

namespace {

constexpr int kBarWidth = 40;

}  // namespace

ProgressLine::ProgressLine(bool enabled, int phases) : enabled_(enabled), phases_(phases) {}

ProgressLine::~ProgressLine() {
    clear();
}

ProgressCallback ProgressLine::callback() {
    if (!enabled_) return {};
    return [this](const Progress& progress) { show(progress); };
}

void ProgressLine::show(const Progress& progress) {
    // Phase numbers beyond the counted ones are clamped into the last share.
    const int phase = std::min(static_cast<int>(progress.phase), phases_ - 1);
    const double within = progress.total == 0 ? 1.0
                                              : static_cast<double>(progress.done) /
                                                    static_cast<double>(progress.total);
    // With 3 phases and phase 1 at 50 of 200: (1 + 0.25) / 3 * 1000 gives 416, drawn as 16 of 40
    // marks and "41 %".
    const int permille = static_cast<int>((phase + within) / phases_ * 1000.0);
    // The bar is redrawn only when the permille changes, so frequent callbacks cost little.
    if (permille == shown_permille_) return;
    shown_permille_ = permille;
    const int filled = permille * kBarWidth / 1000;
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                       std::to_string(permille / 10) + " %";
    // The line's length without its leading '\r' is what clear overwrites with spaces.
    width_ = line.size() - 1;
    write(Stream::error, line);
}

void ProgressLine::clear() noexcept {
    if (width_ == 0) return;
    try {
        write(Stream::error, "\r" + std::string(width_, ' ') + "\r");
    } catch (...) {
        // A terminal that is gone needs no wiping.
    }
    width_ = 0;
    shown_permille_ = -1;
}

}  // namespace library_cleaner::cli
