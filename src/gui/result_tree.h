#pragma once

#include <QTreeView>
#include <memory>

#include "gui/result_model.h"
#include "library_cleaner/models.h"

namespace library_cleaner::gui {

// The result tree: one collapsed row per library, its orphaned entries as children, shown from
// the scan records without copying them. Clicking a heading sorts libraries and, within each,
// entries, clicking it again reverses; Ctrl+C copies the selected rows as tab-separated text.
class ResultTree final : public QTreeView {
  public:
    explicit ResultTree(QWidget* parent = nullptr);

    // Shows `result` in the order of the scan, unsorted, in place of what was shown. The ID
    // column widens to its longest id.
    void show_result(std::shared_ptr<const ScanResult> result);

    // The heading of a data column; the ID column's is fixed.
    void set_heading(app::ResultColumn column, const QString& heading);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void copy_selected_rows() const;
    // Back to the order of the scan, with no heading marked.
    void clear_sorting();

    ResultModel* model_;
};

}  // namespace library_cleaner::gui
