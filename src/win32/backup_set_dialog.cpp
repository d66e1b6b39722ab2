/*
 * Shows the backup-set choice as a modal dialog built from an empty in-memory template, with every
 * control made at run time. choose_backup_set_in_dialog passes a DialogState that lives on its own
 * stack, and procedure stores its address at WM_INITDIALOG so that every later message reaches it
 * through DWLP_USER. create_controls takes the window's resolution, makes and fills the controls,
 * then sizes, centres and lays out the dialog; WM_SIZE lays it out again. finish writes the action
 * into the state before ending the dialog, and for Restore and Delete it also writes the selected
 * row; that choice is what the caller gets back.
 */
#include "win32/backup_set_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <string>

#include "win32/wide_text.h"
#include "win32/window_metrics.h"

namespace library_cleaner::win32 {

namespace {

// An empty dialog in memory: the controls are made at the window's resolution and font when it
// opens, as the main window makes its own.
struct alignas(DWORD) EmptyTemplate {
    // A DLGTEMPLATE must be followed by its menu, class and title arrays. Left at zero, each is
    // one 0 word, meaning no menu, the predefined dialog class and an empty title, and a cdit of 0
    // means the template holds no controls.
    DLGTEMPLATE dialog;
    WORD menu;
    WORD window_class;
    WORD title;
};

// Indices into BackupSetList::headings and into each row. fill_list reads both at indices 0
// through columns - 1, so each must hold at least four entries.
constexpr int entries_column = 1;
constexpr int size_column = 2;
constexpr int columns = 4;

// metrics stays empty until create_controls runs, and choice keeps its value-initialised state
// unless finish sets it.
struct DialogState {
    const ToolkitWords& words;
    const app::BackupSetList& list;
    std::optional<WindowMetrics> metrics;
    app::BackupSetChoice choice;
};

// Controls start at zero size at the origin, and layout places them. The id travels as the menu
// handle, which is how a child window gets the id that GetDlgItem looks up.
HWND add(HWND dialog, int id, const wchar_t* type, const std::wstring& text, DWORD style,
         DWORD extended = 0) {
    return CreateWindowExW(extended, type, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                           dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

// Negative sizes become 0; they come from a dialog smaller than its margins, as when a client 20
// wide has margins that add up to 24.
void place(HWND control, int x, int y, int width, int height) {
    SetWindowPos(control, nullptr, x, y, std::max(width, 0), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Searching from -1 starts at the first item. The result is -1 when no row is selected, which is
// why callers test it with >= 0.
int selected_row(HWND list) {
    return static_cast<int>(ListView_GetNextItem(list, -1, LVNI_SELECTED));
}

// Builds the report view in the order it needs: every column first, then each row's cells.
void fill_list(HWND list, const app::BackupSetList& sets, const WindowMetrics& metrics) {
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int column = 0; column < columns; ++column) {
        std::wstring heading = widen(sets.headings[static_cast<std::size_t>(column)]);
        LVCOLUMNW item{};
        item.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM;
        // Counts and sizes to the right, so that their digits line up.
        item.fmt = column == entries_column || column == size_column ? LVCFMT_RIGHT : LVCFMT_LEFT;
        item.pszText = heading.data();
        item.iSubItem = column;
        ListView_InsertColumn(list, column, &item);
    }
    int row_number = 0;
    for (const auto& row : sets.rows) {
        for (int column = 0; column < columns; ++column) {
            std::wstring cell = widen(row[static_cast<std::size_t>(column)]);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = row_number;
            item.iSubItem = column;
            item.pszText = cell.data();
            // A subitem can only be set on an item that already exists, so column 0 inserts the
            // row first. Rows go in order, so row_number is also the index that InsertItem gives
            // the new item.
            if (column == 0) {
                ListView_InsertItem(list, &item);
            } else {
                ListView_SetItem(list, &item);
            }
        }
        ++row_number;
    }
    // The date, the count and the size as wide as their longest text and their heading (wine's
    // list measures the heading short), the libraries the rest.
    for (int column = 0; column < columns - 1; ++column) {
        ListView_SetColumnWidth(list, column, LVSCW_AUTOSIZE_USEHEADER);
        const std::wstring heading = widen(sets.headings[static_cast<std::size_t>(column)]);
        const int wanted = metrics.text_width(heading) + metrics.scaled(18);
        if (ListView_GetColumnWidth(list, column) < wanted) {
            ListView_SetColumnWidth(list, column, wanted);
        }
    }
    // An index at or past the row count, as with no rows at all, leaves nothing selected, and
    // create_controls then starts Restore and Delete disabled.
    if (sets.selected < sets.rows.size()) {
        const int selected = static_cast<int>(sets.selected);
        ListView_SetItemState(list, selected, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list, selected, FALSE);
    }
}

// Places every control from the client size. The wrapped prompt goes at the top, the button row at
// the bottom and the list between them, and the last list column is stretched over whatever the
// others leave. Runs from create_controls and on each WM_SIZE.
void layout(HWND dialog, const WindowMetrics& m) {
    RECT client{};
    GetClientRect(dialog, &client);
    const int margin = m.scaled(12);
    const int width = client.right - 2 * margin;
    const int height = m.control_height();
    const auto button_width = [&](int id) {
        const HWND button = GetDlgItem(dialog, id);
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(button)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(button, text.data(), static_cast<int>(text.size()))));
        return std::max(m.scaled(75), m.text_width(text) + m.scaled(24));
    };

    // The prompt wraps within the dialog's width.
    const HWND prompt = GetDlgItem(dialog, id_set_prompt);
    // The buffer has room for one more character than the length, for the terminating null that
    // GetWindowTextW writes, and is then cut to the count actually copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(prompt)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(prompt, text.data(), static_cast<int>(text.size()))));
    // DT_CALCRECT only measures: with the width fixed and DT_WORDBREAK set, it sets bottom to the
    // height of the wrapped text. The dialog's font must be selected into the context for the
    // measure to match the control, and the old object goes back before the context is released.
    RECT measured{0, 0, width, 0};
    const HDC context = GetDC(dialog);
    const HGDIOBJ previous = SelectObject(context, m.font());
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(context, previous);
    ReleaseDC(dialog, context);
    // An empty prompt measures 0 high, but it still gets one line.
    const int prompt_height = std::max(static_cast<int>(measured.bottom), m.text_height());
    place(prompt, margin, margin, width, prompt_height);

    // The buttons are anchored to the bottom, and the list takes the height between prompt and
    // buttons less a 10-unit gap. A dialog too short for that gives the list height 0 through
    // place.
    const int buttons_top = client.bottom - margin - height;
    const int list_top = margin + prompt_height + m.scaled(8);
    place(GetDlgItem(dialog, id_set_list), margin, list_top, width,
          buttons_top - m.scaled(10) - list_top);

    // "Other backup set…" and "Delete…" at the left, Restore and Cancel at the right, as the
    // boxes have them.
    const int other_width = button_width(id_other_set);
    place(GetDlgItem(dialog, id_other_set), margin, buttons_top, other_width, height);
    place(GetDlgItem(dialog, id_delete_set), margin + other_width + m.scaled(8), buttons_top,
          button_width(id_delete_set), height);
    const int cancel_width = button_width(IDCANCEL);
    const int restore_width = button_width(IDOK);
    // Cancel sits against the right margin and Restore 8 units to its left, each as wide as
    // button_width makes it from its caption.
    place(GetDlgItem(dialog, IDCANCEL), margin + width - cancel_width, buttons_top, cancel_width,
          height);
    place(GetDlgItem(dialog, IDOK), margin + width - cancel_width - m.scaled(8) - restore_width,
          buttons_top, restore_width, height);

    const HWND list = GetDlgItem(dialog, id_set_list);
    RECT inside{};
    GetClientRect(list, &inside);
    int used = 0;
    for (int column = 0; column < columns - 1; ++column)
        used += ListView_GetColumnWidth(list, column);
    // The libraries column takes the list's client width that the first three columns leave, but
    // never less than 100 scaled units.
    ListView_SetColumnWidth(list, columns - 1,
                            std::max(static_cast<int>(inside.right) - used, m.scaled(100)));
}

// With no row selected, Restore and Delete return early and the dialog stays open; Other and
// Cancel end it whatever is selected. The value passed to EndDialog is never read, because the
// choice travels in the state.
void finish(HWND dialog, DialogState& state, app::BackupSetChoice::Action action) {
    if (action == app::BackupSetChoice::Action::restore ||
        action == app::BackupSetChoice::Action::remove) {
        const int row = selected_row(GetDlgItem(dialog, id_set_list));
        if (row < 0) return;
        state.choice.row = static_cast<std::size_t>(row);
    }
    state.choice.action = action;
    EndDialog(dialog, 0);
}

void create_controls(HWND dialog, DialogState& state) {
    // The metrics come from the dialog's own resolution, so every size below scales with the
    // monitor the dialog opens on.
    const UINT dpi = window_dpi(dialog);
    state.metrics.emplace(dpi);
    const WindowMetrics& m = *state.metrics;
    SetWindowTextW(dialog, widen(state.list.title).c_str());
    // Created in tab order; the prompt right before the list names it for screen readers.
    add(dialog, id_set_prompt, WC_STATICW, widen(state.list.prompt), SS_NOPREFIX);
    const HWND list =
        add(dialog, id_set_list, WC_LISTVIEWW, L"",
            WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE);
    add(dialog, id_other_set, WC_BUTTONW, widen(state.list.other_button),
        WS_TABSTOP | BS_PUSHBUTTON);
    add(dialog, id_delete_set, WC_BUTTONW, widen(state.list.delete_button),
        WS_TABSTOP | BS_PUSHBUTTON);
    add(dialog, IDOK, WC_BUTTONW, widen(state.list.restore_button), WS_TABSTOP | BS_DEFPUSHBUTTON);
    add(dialog, IDCANCEL, WC_BUTTONW, state.words.cancel, WS_TABSTOP | BS_PUSHBUTTON);
    // Controls made with CreateWindowExW start with the system font, so each child is sent the
    // metrics' font.
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m.font()), TRUE);
    }
    fill_list(list, state.list, m);
    // Restore and Delete start enabled only if fill_list selected a row; LVN_ITEMCHANGED keeps
    // them in step after that.
    EnableWindow(GetDlgItem(dialog, IDOK), selected_row(list) >= 0);
    EnableWindow(GetDlgItem(dialog, id_delete_set), selected_row(list) >= 0);

    // 640 by 320 at 96 dots per inch, centred on the owner.
    RECT frame{0, 0, m.scaled(640), m.scaled(320)};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)), dpi);
    const int outer_width = frame.right - frame.left;
    const int outer_height = frame.bottom - frame.top;
    RECT owner{};
    const HWND parent = GetWindow(dialog, GW_OWNER);
    if (parent != nullptr) GetWindowRect(parent, &owner);
    SetWindowPos(dialog, nullptr, (owner.left + owner.right - outer_width) / 2,
                 (owner.top + owner.bottom - outer_height) / 2, outer_width, outer_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Lays the dialog out at its final size, whether or not a WM_SIZE arrived for it.
    layout(dialog, m);
    SetFocus(list);
}

INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        // The state is stored before create_controls runs, so messages sent while the controls are
        // made already find it.
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        create_controls(dialog, *reinterpret_cast<DialogState*>(lparam));
        // The focus is on the list, not where the system would put it.
        return FALSE;
    }
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages that come before WM_INITDIALOG find no state yet and get the dialog's default
    // handling.
    if (state == nullptr) return FALSE;
    switch (message) {
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case IDOK:
                    finish(dialog, *state, app::BackupSetChoice::Action::restore);
                    return TRUE;
                case id_other_set:
                    finish(dialog, *state, app::BackupSetChoice::Action::other);
                    return TRUE;
                case id_delete_set:
                    finish(dialog, *state, app::BackupSetChoice::Action::remove);
                    return TRUE;
                case IDCANCEL:
                    finish(dialog, *state, app::BackupSetChoice::Action::cancel);
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_NOTIFY: {
            const auto& header = *reinterpret_cast<const NMHDR*>(lparam);
            if (header.idFrom != id_set_list) return FALSE;
            if (header.code == LVN_ITEMACTIVATE) {
                finish(dialog, *state, app::BackupSetChoice::Action::restore);
                return TRUE;
            }
            // LVN_ITEMCHANGED comes for any change of an item's state, not only its selection, so
            // the selection is read again each time.
            if (header.code == LVN_ITEMCHANGED) {
                const bool selected = selected_row(header.hwndFrom) >= 0;
                EnableWindow(GetDlgItem(dialog, IDOK), selected);
                EnableWindow(GetDlgItem(dialog, id_delete_set), selected);
                return TRUE;
            }
            return FALSE;
        }
        case WM_SIZE:
            // layout needs the metrics, which create_controls sets before it sizes the dialog.
            if (state->metrics) layout(dialog, *state->metrics);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

app::BackupSetChoice choose_backup_set_in_dialog(HWND owner, const ToolkitWords& words,
                                                 const app::BackupSetList& list) {
    EmptyTemplate empty{};
    // The template has position and size 0, so create_controls gives the dialog its size and
    // place.
    empty.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME;
    empty.dialog.dwExtendedStyle = WS_EX_CONTROLPARENT;
    DialogState state{words, list, std::nullopt, {}};
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &empty.dialog, owner, procedure,
                            reinterpret_cast<LPARAM>(&state));
    // DialogBoxIndirectParamW returns only after EndDialog. If the dialog could not be made, the
    // value-initialised choice comes back.
    return state.choice;
}

}  // namespace library_cleaner::win32
