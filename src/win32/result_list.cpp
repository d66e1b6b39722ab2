#include "win32/result_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <numeric>

#include "win32/wide_text.h"

namespace library_cleaner::win32 {

namespace {

enum Column { id_column, library_column, entries_column, orphans_column };
enum Mark { collapsed_mark, expanded_mark, no_mark };

constexpr UINT_PTR keys_subclass_id = 1;
constexpr int id_column_minimum = 70;
constexpr std::array<int, 4> column_widths{id_column_minimum, 360, 100, 100};
constexpr std::array<int, 4> column_formats{LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_RIGHT};
constexpr COLORREF transparent = RGB(255, 0, 255);

std::wstring decimal(const Integer& number) {
    // Nearly every id fits 64 bits; those are written without a detour through UTF-8.
    if (number >= std::numeric_limits<long long>::min() &&
        number <= std::numeric_limits<long long>::max()) {
        return std::to_wstring(number.convert_to<long long>());
    }
    return widen(number.str());
}

std::size_t decimal_digits(const Integer& number) {
    if (number >= 0 && number <= std::numeric_limits<unsigned long long>::max()) {
        std::size_t digits = 1;
        for (auto value = number.convert_to<unsigned long long>(); value >= 10; value /= 10) {
            ++digits;
        }
        return digits;
    }
    return number.str().size();
}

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
        const HBRUSH fill = CreateSolidBrush(GetSysColor(COLOR_GRAYTEXT));
        const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
        const HGDIOBJ previous_brush = SelectObject(dc, fill);
        const HGDIOBJ previous_pen = SelectObject(dc, pen);
        Polygon(dc, corners.data(), static_cast<int>(corners.size()));
        SelectObject(dc, previous_pen);
        SelectObject(dc, previous_brush);
        DeleteObject(pen);
        DeleteObject(fill);
    }
    SelectObject(dc, previous_bitmap);
    DeleteDC(dc);
    return bitmap;
}

// The marks at `size` pixels; the list view indents rows only when it has such a list.
HIMAGELIST make_marks(int size) {
    const HIMAGELIST marks = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 3, 0);
    const HDC screen = GetDC(nullptr);
    for (Mark mark : {collapsed_mark, expanded_mark, no_mark}) {
        const HBITMAP bitmap = draw_mark(screen, size, mark);
        ImageList_AddMasked(marks, bitmap, transparent);
        DeleteObject(bitmap);
    }
    ReleaseDC(nullptr, screen);
    return marks;
}

// Sort keys of the user's locale, numbers in names by value where the system offers it.
std::vector<std::wstring> sort_keys(const std::vector<std::string>& texts) {
    std::vector<std::wstring> keys;
    keys.reserve(texts.size());
    for (const std::string& text : texts) {
        const std::wstring wide = widen(text);
        const int length = static_cast<int>(wide.size());
        DWORD flags = LCMAP_SORTKEY | SORT_DIGITSASNUMBERS;
        int size = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), length, nullptr, 0,
                                 nullptr, nullptr, 0);
        if (size == 0) {
            flags = LCMAP_SORTKEY;
            size = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), length, nullptr, 0,
                                 nullptr, nullptr, 0);
        }
        // A sort key is bytes; a wide string of half the length holds them.
        std::wstring key(static_cast<std::size_t>(size + 1) / 2, L'\0');
        LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), length,
                      reinterpret_cast<LPWSTR>(key.data()), size, nullptr, nullptr, 0);
        keys.push_back(std::move(key));
    }
    return keys;
}

bool key_less(const std::wstring& left, const std::wstring& right) {
    const std::size_t size = std::min(left.size(), right.size()) * sizeof(wchar_t);
    const int order = std::memcmp(left.data(), right.data(), size);
    return order != 0 ? order < 0 : left.size() < right.size();
}

// `order` sorted stably by `less`, or by its reverse.
template <typename Less>
void sort_order(std::vector<std::uint32_t>& order, bool ascending, Less less) {
    if (ascending) {
        std::stable_sort(order.begin(), order.end(), less);
    } else {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t left, std::uint32_t right) {
            return less(right, left);
        });
    }
}

}  // namespace

ResultList::ResultList(HWND parent, int id, const WindowMetrics& metrics)
    : list_(CreateWindowExW(
          WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0,
          0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr)) {
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int column = id_column; column <= orphans_column; ++column) {
        LVCOLUMNW heading{};
        heading.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        heading.fmt = column_formats[static_cast<std::size_t>(column)];
        heading.cx = column_widths[static_cast<std::size_t>(column)];
        heading.pszText = const_cast<wchar_t*>(column == id_column ? L"ID" : L"");
        ListView_InsertColumn(list_, column, &heading);
    }
    SetWindowSubclass(list_, keys, keys_subclass_id, reinterpret_cast<DWORD_PTR>(this));
    set_metrics(metrics);
}

ResultList::~ResultList() {
    if (IsWindow(list_)) RemoveWindowSubclass(list_, keys, keys_subclass_id);
    if (marks_ != nullptr) ImageList_Destroy(marks_);
}

void ResultList::set_metrics(const WindowMetrics& metrics) {
    dpi_ = metrics.dpi();
    digit_width_ = metrics.digits_width(1);
    const HIMAGELIST previous = marks_;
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
    apply_sort_marks();
}

void ResultList::show(std::shared_ptr<const ScanResult> result) {
    result_ = std::move(result);
    const std::size_t libraries = result_ ? result_->libraries.size() : 0;
    library_order_.resize(libraries);
    std::iota(library_order_.begin(), library_order_.end(), 0U);
    entry_order_.assign(libraries, {});
    expanded_.assign(libraries, false);
    sort_column_ = -1;
    ascending_ = true;
    library_digits_ = 0;
    track_digits_ = 0;
    if (result_) {
        for (const LibraryResult& library : result_->libraries) {
            library_digits_ = std::max(library_digits_, decimal_digits(library.library_id));
            for (const OrphanedTrack& entry : library.orphaned) {
                track_digits_ = std::max(track_digits_, decimal_digits(entry.track_id));
            }
        }
    }
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    rebuild_rows();
    apply_sort_marks();
    apply_column_widths();
    ListView_EnsureVisible(list_, 0, FALSE);
}

bool ResultList::handle_notify(const NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != list_) return false;
    result = 0;
    switch (header.code) {
        case LVN_GETDISPINFOW:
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
            if (hit.iItem >= 0 && hit.iSubItem == id_column && (hit.flags & LVHT_ONITEMICON) &&
                rows_[static_cast<std::size_t>(hit.iItem)].entry == library_row) {
                const std::uint32_t library = rows_[static_cast<std::size_t>(hit.iItem)].library;
                set_expanded(hit.iItem, !expanded_[library]);
            }
            return true;
        }
        case NM_DBLCLK: {
            const int row = reinterpret_cast<const NMITEMACTIVATE&>(header).iItem;
            if (row >= 0 && rows_[static_cast<std::size_t>(row)].entry == library_row) {
                set_expanded(row, !expanded_[rows_[static_cast<std::size_t>(row)].library]);
            }
            return true;
        }
        default:
            return false;
    }
}

std::wstring ResultList::selected_rows_text() const {
    std::wstring text;
    for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) {
        for (int column = id_column; column <= orphans_column; ++column) {
            if (column != id_column) text += L'\t';
            text += cell_text(rows_[static_cast<std::size_t>(row)], column);
        }
        text += L"\r\n";
    }
    return text;
}

void ResultList::copy_selected_rows() const {
    const std::wstring text = selected_rows_text();
    if (text.empty() || !OpenClipboard(list_)) return;
    EmptyClipboard();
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
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    const Row target = rows_[static_cast<std::size_t>(row)];
    if (target.entry != library_row || expanded_[target.library] == expanded) return;
    expanded_[target.library] = expanded;
    rebuild_rows();
    // Rows below moved: a selection by position would now name other rows.
    select_only(row);
}

void ResultList::sort_by(int column) {
    if (!result_) return;
    ascending_ = column == sort_column_ ? !ascending_ : true;
    sort_column_ = column;
    const std::vector<LibraryResult>& libraries = result_->libraries;
    std::iota(library_order_.begin(), library_order_.end(), 0U);
    if (column == library_column) {
        std::vector<std::string> names;
        names.reserve(libraries.size());
        for (const LibraryResult& library : libraries) names.push_back(library.library_name);
        const std::vector<std::wstring> keys = sort_keys(names);
        sort_order(library_order_, ascending_, [&](std::uint32_t left, std::uint32_t right) {
            return key_less(keys[left], keys[right]);
        });
    } else {
        sort_order(library_order_, ascending_, [&](std::uint32_t left, std::uint32_t right) {
            const LibraryResult& a = libraries[left];
            const LibraryResult& b = libraries[right];
            if (column == id_column) return a.library_id < b.library_id;
            if (column == entries_column) return a.total_entries < b.total_entries;
            return a.orphaned.size() < b.orphaned.size();
        });
    }
    // Entries have only an id and a file name; by the other columns they keep their order.
    for (std::size_t library = 0; library < libraries.size(); ++library) {
        const std::vector<OrphanedTrack>& entries = libraries[library].orphaned;
        std::vector<std::uint32_t>& order = entry_order_[library];
        order.clear();
        if (column != id_column && column != library_column) continue;
        order.resize(entries.size());
        std::iota(order.begin(), order.end(), 0U);
        if (column == id_column) {
            sort_order(order, ascending_, [&](std::uint32_t left, std::uint32_t right) {
                return entries[left].track_id < entries[right].track_id;
            });
        } else {
            std::vector<std::string> names;
            names.reserve(entries.size());
            for (const OrphanedTrack& entry : entries) names.push_back(entry.filename);
            const std::vector<std::wstring> keys = sort_keys(names);
            sort_order(order, ascending_, [&](std::uint32_t left, std::uint32_t right) {
                return key_less(keys[left], keys[right]);
            });
        }
    }
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    rebuild_rows();
    apply_sort_marks();
}

LRESULT CALLBACK ResultList::keys(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR self) {
    if (message == WM_KEYDOWN && reinterpret_cast<ResultList*>(self)->handle_key(wparam)) return 0;
    return DefSubclassProc(list, message, wparam, lparam);
}

bool ResultList::handle_key(WPARAM key) {
    if (key == 'C' && GetKeyState(VK_CONTROL) < 0) {
        copy_selected_rows();
        return true;
    }
    const int row = focused_row();
    if (row < 0) return false;
    const Row focused = rows_[static_cast<std::size_t>(row)];
    const bool library = focused.entry == library_row;
    switch (key) {
        case VK_RIGHT:
        case VK_ADD:
            if (library) set_expanded(row, true);
            return true;
        case VK_LEFT:
        case VK_SUBTRACT:
            if (library) {
                set_expanded(row, false);
            } else {
                // From an entry to its library, as in a tree.
                int parent = row;
                while (parent > 0 && rows_[static_cast<std::size_t>(parent)].entry != library_row) {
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
    rows_.clear();
    for (std::uint32_t library : library_order_) {
        rows_.push_back({library, library_row});
        if (!expanded_[library]) continue;
        const std::vector<std::uint32_t>& order = entry_order_[library];
        const auto count = static_cast<std::uint32_t>(result_->libraries[library].orphaned.size());
        for (std::uint32_t entry = 0; entry < count; ++entry) {
            rows_.push_back({library, order.empty() ? entry : order[entry]});
        }
    }
    ListView_SetItemCountEx(list_, static_cast<int>(rows_.size()), LVSICF_NOSCROLL);
    InvalidateRect(list_, nullptr, FALSE);
}

void ResultList::fill_item(NMLVDISPINFOW& info) const {
    LVITEMW& item = info.item;
    if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= rows_.size()) return;
    const Row& row = rows_[static_cast<std::size_t>(item.iItem)];
    const bool library = row.entry == library_row;
    if (item.mask & LVIF_TEXT && item.pszText != nullptr && item.cchTextMax > 0) {
        const std::wstring text = cell_text(row, item.iSubItem);
        const std::size_t length =
            std::min(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
        std::copy_n(text.c_str(), length, item.pszText);
        item.pszText[length] = L'\0';
    }
    if (item.mask & LVIF_IMAGE) {
        item.iImage = !library ? no_mark : expanded_[row.library] ? expanded_mark : collapsed_mark;
    }
    if (item.mask & LVIF_INDENT) item.iIndent = library ? 0 : 1;
}

std::wstring ResultList::cell_text(const Row& row, int column) const {
    const LibraryResult& library = result_->libraries[row.library];
    if (row.entry == library_row) {
        switch (column) {
            case id_column:
                return decimal(library.library_id);
            case library_column:
                return widen(library.library_name);
            case entries_column:
                return decimal(library.total_entries);
            case orphans_column:
                return std::to_wstring(library.orphaned.size());
            default:
                return {};
        }
    }
    const OrphanedTrack& entry = library.orphaned[row.entry];
    if (column == id_column) return decimal(entry.track_id);
    if (column == library_column) return widen(entry.filename);
    return {};
}

void ResultList::apply_sort_marks() const {
    const HWND header = ListView_GetHeader(list_);
    for (int column = id_column; column <= orphans_column; ++column) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        Header_GetItem(header, column, &item);
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (column == sort_column_) item.fmt |= ascending_ ? HDF_SORTUP : HDF_SORTDOWN;
        Header_SetItem(header, column, &item);
    }
}

void ResultList::apply_column_widths() {
    const auto scaled = [this](int pixels) { return MulDiv(pixels, static_cast<int>(dpi_), 96); };
    // Library ids follow their mark, entries one indentation further; one digit to spare, as
    // drawing may round glyph advances up where measuring does not.
    const int mark = scaled(16);
    const int margins = scaled(12);
    const int library_width = mark + static_cast<int>(library_digits_ + 1) * digit_width_ + margins;
    const int track_width = 2 * mark + static_cast<int>(track_digits_ + 1) * digit_width_ + margins;
    ListView_SetColumnWidth(list_, id_column,
                            std::max({scaled(id_column_minimum), library_width, track_width}));
    for (int column = library_column; column <= orphans_column; ++column) {
        ListView_SetColumnWidth(list_, column,
                                scaled(column_widths[static_cast<std::size_t>(column)]));
    }
}

int ResultList::focused_row() const {
    return ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
}

void ResultList::select_only(int row) {
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, row, FALSE);
}

}  // namespace library_cleaner::win32
