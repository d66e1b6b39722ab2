#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/row_model.h"
#include "app/scan_rows.h"
#include "library_cleaner/models.h"
#include "win32/window_metrics.h"

namespace library_cleaner::win32 {

// The result tree as a report-mode list view over the scan's own records: a virtual list that
// asks for the texts of the rows it shows, so nothing is copied per entry. Library rows expand
// into indented entry rows (click the mark, double-click, or Right/Left, + and -); a heading
// click sorts by that column, numbers by value and names by the user's locale; Ctrl+C copies the
// selected rows as tab-separated text.
class ResultList {
  public:
    ResultList(HWND parent, int id, const WindowMetrics& metrics);
    ~ResultList();
    ResultList(const ResultList&) = delete;
    ResultList& operator=(const ResultList&) = delete;

    HWND handle() const { return list_; }
    // After a change of resolution: marks, indentation and column widths follow it.
    void set_metrics(const WindowMetrics& metrics);
    // The heading of data column 1, 2 or 3; the ID column's is fixed.
    void set_heading(int column, const std::wstring& text);
    // Shows `result` collapsed and in the engine's order.
    void show(std::shared_ptr<const ScanResult> result);
    // The parent hands over the list's WM_NOTIFY; true when it was handled here.
    bool handle_notify(const NMHDR& header, LRESULT& result);

    // The selected rows, one line each in the order shown, cells separated by tabs.
    std::wstring selected_rows_text() const;
    void copy_selected_rows() const;
    // Expands or collapses the library row at `row`; other rows are left as they are.
    void set_expanded(int row, bool expanded);
    void sort_by(int column);

  private:
    static LRESULT CALLBACK keys(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                 DWORD_PTR self);
    bool handle_key(WPARAM key);
    void rebuild_rows();
    void fill_item(NMLVDISPINFOW& item) const;
    std::vector<app::RowRef> selected_records() const;
    void apply_sort_marks() const;
    void apply_column_widths();
    int focused_row() const;
    void select_only(int row);

    HWND list_;
    HIMAGELIST marks_ = nullptr;
    UINT dpi_ = 96;
    int digit_width_ = 7;
    std::shared_ptr<const app::ScanRows> source_;
    app::RowModel model_;
    // The rows as listed: libraries, each expanded one followed by its entries.
    std::vector<app::RowRef> rows_;
};

}  // namespace library_cleaner::win32
