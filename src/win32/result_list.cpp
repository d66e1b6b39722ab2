/*
 * Shows a scan's records in a virtual report list view, as library rows with indented entry rows
 * under each expanded one. The view holds no item text: rows_ maps each position to a RowRef, and
 * every LVN_GETDISPINFO asks fill_item for the text, mark image and indent of one cell, taken from
 * the RowModel over the shared ScanRows. Each change of expansion or sort goes to the model first
 * and then through rebuild_rows, which refreshes rows_ and the item count, so positions and
 * records agree again before any selection is put back. Keys arrive through a window subclass,
 * notifications through handle_notify, which the parent calls.
 */
#include "win32/result_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "win32/wide_text.h"

namespace library_cleaner::win32 {

namespace {

// These are image indices in the mark list: make_marks adds the bitmaps in this order, so
// fill_item can hand them straight to iImage.
enum Mark { collapsed_mark, expanded_mark, no_mark };

// Names this subclass, so the destructor removes the same one the constructor installed.
constexpr UINT_PTR keys_subclass_id = 1;
// Alignment per column, kept here because set_heading has to send it again with every heading
// text; the last two columns align right.
constexpr std::array<int, app::result_columns> column_formats{LVCFMT_LEFT, LVCFMT_LEFT,
                                                              LVCFMT_RIGHT, LVCFMT_RIGHT};
// The mask colour: ImageList_AddMasked makes every pixel of this colour transparent, so only the
// triangle stays visible.
constexpr COLORREF transparent = RGB(255, 0, 255);

// An expand mark (a triangle pointing right or down) on a transparent square.
HBITMAP draw_mark(HDC screen, int size, Mark mark) {
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    const HGDIOBJ previous_bitmap = SelectObject(dc, bitmap);
    const RECT all{0, 0, size, size};
    const HBRUSH background = CreateSolidBrush(transparent);
    FillRect(dc, &all, background);
    DeleteObject(background);
    if (mark != no_mark) {
        // unit is half the triangle's long side, at least 2 pixels. With size 16, unit is 4 and
        // middle is 8, so the collapsed mark has corners (6,4), (6,12) and (11,8), and the
        // expanded one (4,6), (12,6) and (8,11).
        const int unit = std::max(2, size / 4);
        const int middle = size / 2;
        std::array<POINT, 3> corners{};
        if (mark == collapsed_mark) {
            corners = {{{middle - unit / 2, middle - unit},
                        {middle - unit / 2, middle + unit},
                        {middle + unit / 2 + 1, middle}}};
        } else {
            corners = {{{middle - unit, middle - unit / 2},
                        {middle + unit, middle - unit / 2},
                        {middle, middle + unit / 2 + 1}}};
        }
        // Pen and brush share the grey-text colour, so the outline and the fill match.
        const HBRUSH fill = CreateSolidBrush(GetSysColor(COLOR_GRAYTEXT));
        const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
        const HGDIOBJ previous_brush = SelectObject(dc, fill);
        const HGDIOBJ previous_pen = SelectObject(dc, pen);
        Polygon(dc, corners.data(), static_cast<int>(corners.size()));
        // The old objects go back into the DC before these are deleted, because a GDI object still
        // selected into a DC must not be deleted.
        SelectObject(dc, previous_pen);
        SelectObject(dc, previous_brush);
        DeleteObject(pen);
        DeleteObject(fill);
    }
    // The bitmap is unselected before the DC goes, so the caller can add it to an image list; the
    // caller owns it and deletes it.
    SelectObject(dc, previous_bitmap);
    DeleteDC(dc);
    return bitmap;
}

// The marks at `size` pixels; the list view indents rows only when it has such a list.
HIMAGELIST make_marks(int size) {
    // Room for the three marks and no growth; ILC_MASK lets the transparent colour be masked out.
    const HIMAGELIST marks = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 3, 0);
    const HDC screen = GetDC(nullptr);
    for (Mark mark : {collapsed_mark, expanded_mark, no_mark}) {
        const HBITMAP bitmap = draw_mark(screen, size, mark);
        ImageList_AddMasked(marks, bitmap, transparent);
        // The image list takes a copy of the bitmap, so each one is deleted right after it is
        // added.
        DeleteObject(bitmap);
    }
    ReleaseDC(nullptr, screen);
    return marks;
}

// The user's locale's sort key of `text`, numbers in names by value where the system offers it.
// A sort key is bytes, compared as unsigned bytes.
std::string locale_sort_key(std::string_view text) {
    const std::wstring wide = widen(std::string(text));
    const int length = static_cast<int>(wide.size());
    // The first query asks for digits to compare as numbers. If that flag is refused, the size
    // comes back 0 and the second query drops it. The fill then uses the same flags that gave the
    // size.
    DWORD flags = LCMAP_SORTKEY | SORT_DIGITSASNUMBERS;
    int size = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), length, nullptr, 0,
                             nullptr, nullptr, 0);
    if (size == 0) {
        flags = LCMAP_SORTKEY;
        size = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), length, nullptr, 0,
                             nullptr, nullptr, 0);
    }
    // With LCMAP_SORTKEY the size counts bytes, so it sizes the byte string directly; if both
    // queries fail, size 0 gives an empty key.
    std::string key(static_cast<std::size_t>(std::max(size, 0)), '\0');
    // The byte buffer goes through the wide pointer type because that is the parameter's type,
    // even for sort keys.
    LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), length,
                  reinterpret_cast<LPWSTR>(key.data()), size, nullptr, nullptr, 0);
    return key;
}

}  // namespace

// LVS_OWNERDATA makes the list virtual: it keeps only an item count, and fill_item answers every
// request for text or image.
ResultList::ResultList(HWND parent, int id, const WindowMetrics& metrics)
    : list_(CreateWindowExW(
          WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0,
          0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr)) {
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int column = 0; column < app::result_columns; ++column) {
        LVCOLUMNW heading{};
        heading.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        heading.fmt = column_formats[static_cast<std::size_t>(column)];
        heading.cx = app::result_column_widths[static_cast<std::size_t>(column)];
        // Only the ID column gets its heading here; the others stay empty until set_heading gives
        // them text.
        const std::wstring text =
            column == app::id_column ? widen(std::string(app::id_heading)) : std::wstring();
        heading.pszText = const_cast<wchar_t*>(text.c_str());
        ListView_InsertColumn(list_, column, &heading);
    }
    // this travels as reference data so that the static keys can reach the object; copying is
    // deleted and no move is declared, so that pointer stays valid.
    SetWindowSubclass(list_, keys, keys_subclass_id, reinterpret_cast<DWORD_PTR>(this));
    // Creates the mark image list and replaces the widths given above with widths scaled to the
    // dpi.
    set_metrics(metrics);
}

ResultList::~ResultList() {
    // The subclass is removed only while the window still exists.
    if (IsWindow(list_)) RemoveWindowSubclass(list_, keys, keys_subclass_id);
    if (marks_ != nullptr) ImageList_Destroy(marks_);
}

void ResultList::set_metrics(const WindowMetrics& metrics) {
    // dpi_ and digit_width_ feed apply_column_widths: the first scales widths, the second times a
    // digit count gives the width of an id.
    dpi_ = metrics.dpi();
    digit_width_ = metrics.digits_width(1);
    const HIMAGELIST previous = marks_;
    // Marks are 16 pixels at 96 dpi, scaled. The new list is set before the old one is destroyed,
    // so the view never holds a destroyed list.
    marks_ = make_marks(metrics.scaled(16));
    ListView_SetImageList(list_, marks_, LVSIL_SMALL);
    if (previous != nullptr) ImageList_Destroy(previous);
    apply_column_widths();
}

void ResultList::set_heading(int column, const std::wstring& text) {
    LVCOLUMNW heading{};
    // The format goes with the text: without it the column loses its alignment.
    heading.mask = LVCF_FMT | LVCF_TEXT;
    heading.fmt = column_formats[static_cast<std::size_t>(column)];
    heading.pszText = const_cast<wchar_t*>(text.c_str());
    ListView_SetColumn(list_, column, &heading);
    // The format just set carries no sort arrow, so apply_sort_marks puts it back on the sorted
    // column.
    apply_sort_marks();
}

void ResultList::show(std::shared_ptr<const ScanResult> result) {
    // The model is reset first, so nothing still refers to the previous source when source_ is
    // replaced.
    model_ = app::RowModel();
    source_ = std::make_shared<const app::ScanRows>(std::move(result));
    model_ = app::RowModel(source_);
    // Index -1 clears selection and focus on every item; otherwise they would stay on whatever
    // rows land at the old positions.
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    rebuild_rows();
    apply_sort_marks();
    apply_column_widths();
    ListView_EnsureVisible(list_, 0, FALSE);
}

bool ResultList::handle_notify(const NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != list_) return false;
    // 0 is the answer for every notification handled here.
    result = 0;
    switch (header.code) {
        case LVN_GETDISPINFOW:
            // The header is the first member of the larger notification struct, so the cast
            // reaches the whole structure the list view sent; fill_item writes into it, hence the
            // const_cast.
            fill_item(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
            return true;
        case LVN_COLUMNCLICK:
            sort_by(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
            return true;
        case NM_CLICK: {
            const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
            LVHITTESTINFO hit{};
            hit.pt = click.ptAction;
            ListView_SubItemHitTest(list_, &hit);
            // Only a click on the mark image of a library row in the ID column toggles it; a click
            // anywhere else just selects as usual.
            if (hit.iItem >= 0 && hit.iSubItem == app::id_column && (hit.flags & LVHT_ONITEMICON) &&
                rows_[static_cast<std::size_t>(hit.iItem)].is_parent()) {
                const std::uint32_t library = rows_[static_cast<std::size_t>(hit.iItem)].parent;
                set_expanded(hit.iItem, !model_.is_expanded(library));
            }
            return true;
        }
        case NM_DBLCLK: {
            // iItem is -1 when the double-click hits no row.
            const int row = reinterpret_cast<const NMITEMACTIVATE&>(header).iItem;
            if (row >= 0 && rows_[static_cast<std::size_t>(row)].is_parent()) {
                set_expanded(row, !model_.is_expanded(rows_[static_cast<std::size_t>(row)].parent));
            }
            return true;
        }
        default:
            return false;
    }
}

std::vector<app::RowRef> ResultList::selected_records() const {
    std::vector<app::RowRef> records;
    // Walks the selected items from the start (-1) onwards, so the records come out in the order
    // shown.
    for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) {
        records.push_back(rows_[static_cast<std::size_t>(row)]);
    }
    return records;
}

std::wstring ResultList::selected_rows_text() const {
    const std::vector<app::RowRef> records = selected_records();
    if (records.empty()) return {};
    // Lines end in CR LF, the line ending of Windows text.
    return widen(model_.copy_text(records, "\r\n"));
}

void ResultList::copy_selected_rows() const {
    const std::wstring text = selected_rows_text();
    // With nothing selected, or when the clipboard cannot be opened, the clipboard is left
    // untouched.
    if (text.empty() || !OpenClipboard(list_)) return;
    EmptyClipboard();
    // The byte count includes the terminating null that CF_UNICODETEXT needs: 10 characters take
    // 22 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        std::memcpy(GlobalLock(memory), text.c_str(), bytes);
        GlobalUnlock(memory);
        // The clipboard owns the memory once it took it.
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
}

void ResultList::set_expanded(int row, bool expanded) {
    // Out-of-range rows and entry rows are ignored, and so is a request that matches the current
    // state, which saves a rebuild.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    const app::RowRef target = rows_[static_cast<std::size_t>(row)];
    if (!target.is_parent() || model_.is_expanded(target.parent) == expanded) return;
    model_.set_expanded(target.parent, expanded);
    // The toggled row keeps its index; only the rows after it are added or removed.
    rebuild_rows();
    // Rows below moved: a selection by position would now name other rows.
    select_only(row);
}

void ResultList::sort_by(int column) {
    // There is nothing to sort before the first show, or for a column outside the table.
    if (!source_ || column < 0 || column >= app::result_columns) return;
    // The selected and the focused rows stay with their records, wherever these move.
    const std::vector<app::RowRef> selected = selected_records();
    const int focused = focused_row();
    const std::optional<app::RowRef> focus =
        focused >= 0 ? std::optional(rows_[static_cast<std::size_t>(focused)]) : std::nullopt;
    // Names compare by the byte keys from locale_sort_key.
    auto collation = app::KeyCollation<std::string, decltype(&locale_sort_key)>(locale_sort_key);
    model_.sort(column, model_.next_ascending(column), collation);
    rebuild_rows();
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    // One pass over the listed rows, however many were selected.
    const auto key = [](const app::RowRef& record) {
        // Packs parent into the high 32 bits and child into the low ones, so each pair gets its
        // own number: parent 3, child 5 gives 3·2^32 + 5.
        return std::uint64_t{record.parent} << 32 | record.child;
    };
    std::vector<std::uint64_t> selected_keys;
    selected_keys.reserve(selected.size());
    for (const app::RowRef& record : selected) selected_keys.push_back(key(record));
    // Sorted once, so each listed row is found by binary search: n rows with k selected cost about
    // n log k instead of n times k.
    std::ranges::sort(selected_keys);
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const int item = static_cast<int>(row);
        if (std::ranges::binary_search(selected_keys, key(rows_[row]))) {
            ListView_SetItemState(list_, item, LVIS_SELECTED, LVIS_SELECTED);
        }
        if (focus && rows_[row] == *focus) {
            ListView_SetItemState(list_, item, LVIS_FOCUSED, LVIS_FOCUSED);
            ListView_EnsureVisible(list_, item, FALSE);
        }
    }
    // The arrow moves to the sorted column and shows the new direction.
    apply_sort_marks();
}

LRESULT CALLBACK ResultList::keys(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR self) {
    // A key taken by handle_key is swallowed by returning 0; every other message, and any key it
    // declines, goes on to the list view's own handling.
    if (message == WM_KEYDOWN && reinterpret_cast<ResultList*>(self)->handle_key(wparam)) return 0;
    return DefSubclassProc(list, message, wparam, lparam);
}

bool ResultList::handle_key(WPARAM key) {
    // GetKeyState is negative while the key is down, so this catches Ctrl+C.
    if (key == 'C' && GetKeyState(VK_CONTROL) < 0) {
        copy_selected_rows();
        return true;
    }
    const int row = focused_row();
    // Without a focused row, the arrow keys keep their usual meaning.
    if (row < 0) return false;
    const bool library = rows_[static_cast<std::size_t>(row)].is_parent();
    switch (key) {
        case VK_RIGHT:
        case VK_ADD:
            if (library) set_expanded(row, true);
            // Right and + are consumed even on entry rows, where they change nothing.
            return true;
        case VK_LEFT:
        case VK_SUBTRACT:
            if (library) {
                set_expanded(row, false);
            } else {
                // From an entry to its library, as in a tree.
                int parent = row;
                // Walks up to the nearest library row above; the loop stops at row 0 at the
                // latest.
                while (parent > 0 && !rows_[static_cast<std::size_t>(parent)].is_parent()) {
                    --parent;
                }
                select_only(parent);
            }
            return true;
        default:
            return false;
    }
}

void ResultList::rebuild_rows() {
    // Without a source the list is empty.
    rows_ = model_.source() ? model_.listed_rows() : std::vector<app::RowRef>{};
    // LVSICF_NOSCROLL keeps the scroll position while the count changes, so an expand or collapse
    // does not jump.
    ListView_SetItemCountEx(list_, static_cast<int>(rows_.size()), LVSICF_NOSCROLL);
    // The whole view repaints, because positions that did not change may now show other records.
    InvalidateRect(list_, nullptr, FALSE);
}

void ResultList::fill_item(NMLVDISPINFOW& info) const {
    LVITEMW& item = info.item;
    // Requests outside rows_ get no answer.
    if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= rows_.size()) return;
    const app::RowRef& row = rows_[static_cast<std::size_t>(item.iItem)];
    const bool library = row.is_parent();
    // The text is cut to the buffer the list view supplies, leaving room for the null: with
    // cchTextMax 5, "abcdefg" shows as "abcd".
    if (item.mask & LVIF_TEXT && item.pszText != nullptr && item.cchTextMax > 0) {
        const std::wstring text = item.iSubItem >= 0 && item.iSubItem < app::result_columns
                                      ? widen(model_.text(row, item.iSubItem))
                                      : std::wstring();
        const std::size_t length =
            std::min(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
        std::copy_n(text.c_str(), length, item.pszText);
        item.pszText[length] = L'\0';
    }
    if (item.mask & LVIF_IMAGE) {
        item.iImage = !library                         ? no_mark
                      : model_.is_expanded(row.parent) ? expanded_mark
                                                       : collapsed_mark;
    }
    // Entry rows indent by one image width, so they sit under their library's mark.
    if (item.mask & LVIF_INDENT) item.iIndent = library ? 0 : 1;
}

void ResultList::apply_sort_marks() const {
    const HWND header = ListView_GetHeader(list_);
    for (int column = 0; column < app::result_columns; ++column) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        // The current format is read first, so only the sort flags change and the alignment stays.
        Header_GetItem(header, column, &item);
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (column == model_.sort_column()) {
            item.fmt |= model_.ascending() ? HDF_SORTUP : HDF_SORTDOWN;
        }
        Header_SetItem(header, column, &item);
    }
}

void ResultList::apply_column_widths() {
    // Widths scale from 96 dpi: 80 pixels at 144 dpi become 120.
    const auto scaled = [this](int pixels) { return MulDiv(pixels, static_cast<int>(dpi_), 96); };
    // Library ids follow their mark, entries one mark further.
    const int minimum = scaled(app::result_column_widths[app::id_column]);
    // Once a result is shown, id_column_width fits the widest id, given the minimum, the scaled
    // mark size of 16 and a function from digit count to pixels; before that the minimum is used.
    ListView_SetColumnWidth(
        list_, app::id_column,
        source_ ? app::id_column_width(*source_, minimum, scaled(16), scaled(12),
                                       [this](std::size_t digits) {
                                           // Every digit counts as one digit width, so n digits
                                           // take n times digit_width_.
                                           return static_cast<int>(digits) * digit_width_;
                                       })
                : minimum);
    // The remaining columns keep their fixed widths, only scaled.
    for (int column = app::library_column; column < app::result_columns; ++column) {
        ListView_SetColumnWidth(
            list_, column, scaled(app::result_column_widths[static_cast<std::size_t>(column)]));
    }
}

int ResultList::focused_row() const {
    // -1 when no row has the focus.
    return ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
}

void ResultList::select_only(int row) {
    // Clears the selection on every item first; the focus moves to the new row, since the list
    // view keeps only one focused item.
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, row, FALSE);
}

}  // namespace library_cleaner::win32
