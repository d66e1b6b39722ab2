#pragma once

#include <cstddef>
#include <functional>

namespace library_cleaner {

// The steps of a long run, in the order a cleanup passes them; a scan has only the first. A
// restore has only the last, counted in rows.
enum class ProgressPhase { scan, copy, report, deletions, commit, restore };

// `done` of `total` parts of `phase` are finished.
struct Progress {
    ProgressPhase phase;
    std::size_t done;
    std::size_t total;
};

// Called on the caller's thread between parts of the work; an empty one costs nothing.
using ProgressCallback = std::function<void(const Progress&)>;

}  // namespace library_cleaner
