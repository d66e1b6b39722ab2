#pragma once

#include <Qt>

#include "library_cleaner/models.h"

class QTreeWidget;

namespace library_cleaner::gui {

enum ResultColumn { id_column, library_column, entries_column, orphans_column };

inline constexpr Qt::Alignment right_aligned = Qt::AlignRight | Qt::AlignVCenter;

// Replaces the tree's rows: one collapsed row per library, its orphaned entries as children, in
// the order of the scan. The ID column widens to its longest id.
void fill_result_tree(QTreeWidget& tree, const ScanResult& result);

}  // namespace library_cleaner::gui
