/*
 * Builds and runs the program's main Win32 window. The constructor registers the class and creates
 * the window with the object's address; procedure stores that address at WM_NCCREATE and uses it
 * to route every later message to handle. WM_CREATE takes the monitor's resolution, sizes the
 * window and makes the controls, and layout places every control from the client size after each
 * size, resolution or text change. Clicks and field edits become calls to the events_ handlers.
 * Each command sits between begin_command and end_command, which hold block_, show the progress
 * bar and postpone the language timer until the command ends.
 */
#include "win32/cleaner_window.h"

#include <commctrl.h>

#include <algorithm>
#include <string_view>

#include "app/progress_position.h"
#include "app/window_values.h"
#include "win32/backup_set_dialog.h"
#include "win32/control_ids.h"
#include "win32/enter_key.h"
#include "win32/file_chooser.h"
#include "win32/message_boxes.h"
#include "win32/wide_text.h"

namespace library_cleaner::win32 {

namespace {

// The window's only timer id. The language check is one-shot: the timer is killed when it fires.
constexpr UINT_PTR language_timer = 1;

// The controls of a field of the MySQL row.
struct MysqlControls {
    // shared points at the entry of app::mysql_fields with the same index, so mysql_controls must
    // list one row per field and keep that order.
    int label;
    int field;
    const app::MysqlField* shared;
};

constexpr std::array<MysqlControls, app::mysql_fields.size()> mysql_controls{{
    {id_host_label, id_host, &app::mysql_fields[0]},
    {id_port_label, id_port, &app::mysql_fields[1]},
    {id_database_label, id_database, &app::mysql_fields[2]},
    {id_user_label, id_user, &app::mysql_fields[3]},
    {id_password_label, id_password, &app::mysql_fields[4]},
}};

// The controls that are shown and hidden together as the SQLite row of the connection frame.
constexpr std::array<int, 3> sqlite_row{id_sqlite_label, id_sqlite_path, id_browse};

std::wstring window_text(HWND control) {
    // The buffer has room for one more character than the length, for the terminating null, and is
    // then cut to the count that GetWindowTextW copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

void place(HWND control, int x, int y, int width, int height) {
    // Negative sizes are clamped to 0; a window narrower than its margins would ask for them.
    SetWindowPos(control, nullptr, x, y, std::max(width, 0), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The outer size of a window whose client area is `width` by `height` at `dpi`.
SIZE outer_size(int width, int height, UINT dpi) {
    // MulDiv scales the 96-dpi size with rounding, so 640 at 144 dpi becomes 960. The styles must
    // be the ones the window is created with, or the client area comes out a different size.
    RECT frame{0, 0, MulDiv(width, static_cast<int>(dpi), 96),
               MulDiv(height, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT, dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

void register_window_class(WNDPROC procedure) {
    // The static runs the lambda once per process. Later calls register nothing, whatever
    // procedure they pass.
    static const bool registered = [procedure] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A system colour index plus one stands for that colour's brush in a window class.
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        window_class.lpszClassName = window_class_name;
        // The program's icon is resource 1 where the program has one.
        window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
        // The small icon is loaded on its own, at the system's small-icon size.
        window_class.hIconSm = static_cast<HICON>(
            LoadImageW(window_class.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        return RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
}

}  // namespace

CleanerWindow::CleanerWindow() {
    // The common control classes must be registered before create_controls makes the list view,
    // the progress bar and the other common controls.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                      ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    // The class must exist before CreateWindowExW below. That call passes this object, and
    // WM_CREATE runs inside it with window_ already set by procedure.
    register_window_class(procedure);
    // The first size is set once the monitor's resolution is known, in WM_NCCREATE.
    // Without WS_CLIPCHILDREN: the frame draws no background of its own, the window's shows
    // through it.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, window_class_name, L"", WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, app::initial_window_size.width,
                              app::initial_window_size.height, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
}

CleanerWindow::~CleanerWindow() {
    // The window may already be gone, for example after the user closed it; WM_NCDESTROY then set
    // window_ to null, and IsWindow is false for null.
    if (IsWindow(window_)) DestroyWindow(window_);
}

void CleanerWindow::show(int how) {
    ShowWindow(window_, how);
    UpdateWindow(window_);
}

bool CleanerWindow::handle_dialog_keys(MSG& message) {
    // IsDialogMessageW gives the window Tab, arrow-key and default-button handling. A message it
    // consumes must not be translated and dispatched again by the caller's loop.
    return IsDialogMessageW(window_, &message) != FALSE;
}

std::string CleanerWindow::selected_language() const {
    const LRESULT selected = SendMessageW(control(id_language), CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected; that and any index past
    // the list fall back to the first language. Items were added in app::languages order, so an
    // index maps straight onto that list.
    if (selected < 0 || static_cast<std::size_t>(selected) >= app::languages.size()) {
        return std::string(app::languages.front());
    }
    return std::string(app::languages[static_cast<std::size_t>(selected)]);
}

app::ConnectionFields CleanerWindow::connection_fields() const {
    // Every field is read whichever row is shown, and mysql_ tells the receiver which of them
    // count. The order must follow the members of app::ConnectionFields.
    const auto field = [this](int id) { return narrow(window_text(control(id))); };
    return {
        mysql_,         field(id_sqlite_path), field(id_host), field(id_port), field(id_database),
        field(id_user), field(id_password)};
}

void CleanerWindow::set_sqlite_path(const std::string& path) {
    SetWindowTextW(control(id_sqlite_path), widen(path).c_str());
}

void CleanerWindow::set_text(app::Text part, const std::string& text) {
    const std::wstring wide = widen(text);
    // The window title and the result list's headings return before layout, because neither
    // changes the size of a control that layout places by its text.
    switch (part) {
        case app::Text::window_title:
            SetWindowTextW(window_, wide.c_str());
            return;
        case app::Text::connection_frame:
            SetWindowTextW(control(id_connection_frame), wide.c_str());
            break;
        case app::Text::sqlite_file:
            SetWindowTextW(control(id_sqlite_label), wide.c_str());
            break;
        case app::Text::browse:
            SetWindowTextW(control(id_browse), wide.c_str());
            break;
        case app::Text::scan:
            SetWindowTextW(control(id_scan), wide.c_str());
            break;
        case app::Text::clean:
            SetWindowTextW(control(id_clean), wide.c_str());
            break;
        case app::Text::restore:
            SetWindowTextW(control(id_restore), wide.c_str());
            break;
        case app::Text::library_heading:
            results_->set_heading(1, wide);
            return;
        case app::Text::entries_heading:
            results_->set_heading(2, wide);
            return;
        case app::Text::orphans_heading:
            results_->set_heading(3, wide);
            return;
    }
    // A new text may be wider or narrower: labels and buttons take the width of their text.
    layout();
}

void CleanerWindow::set_toolkit_language(const std::string& language) {
    // These words serve the message boxes and the backup-set dialog, so a change shows the next
    // time one of them opens.
    words_ = toolkit_words(language);
}

void CleanerWindow::show_connection_row(bool mysql) {
    // Hide before showing, so that the frame never holds both rows.
    const auto show_row = [this](bool shown, auto ids) {
        // SW_SHOWNA shows a control without activating it.
        for (int id : ids) ShowWindow(control(id), shown ? SW_SHOWNA : SW_HIDE);
    };
    std::vector<int> mysql_ids;
    for (const MysqlControls& field : mysql_controls) {
        mysql_ids.push_back(field.label);
        mysql_ids.push_back(field.field);
    }
    if (mysql) {
        show_row(false, sqlite_row);
        show_row(true, mysql_ids);
    } else {
        show_row(false, mysql_ids);
        show_row(true, sqlite_row);
    }
    // A field that had the focus may now be hidden; keep_focus_usable then moves the focus to a
    // visible control.
    keep_focus_usable();
}

HWND CleanerWindow::button(app::Command command) const {
    switch (command) {
        case app::Command::scan:
            return control(id_scan);
        case app::Command::clean:
            return control(id_clean);
        case app::Command::restore:
            // Restore leaves the switch so that every path ends in a return; any other value also
            // gives the Restore button.
            break;
    }
    return control(id_restore);
}

void CleanerWindow::set_enabled(app::Command command, bool enabled) {
    const HWND pressed = button(command);
    // A control loses the focus when it is disabled; it gets it back when that is over.
    if (!enabled && GetFocus() == pressed) lost_focus_ = pressed;
    EnableWindow(pressed, enabled);
    if (enabled) keep_focus_usable();
}

bool CleanerWindow::is_enabled(app::Command command) const {
    return IsWindowEnabled(button(command)) != FALSE;
}

void CleanerWindow::set_status(const std::string& message) {
    status_->set_message(widen(message));
}

void CleanerWindow::show_result(std::shared_ptr<const ScanResult> result) {
    results_->show(std::move(result));
}

void CleanerWindow::begin_command(int phases) {
    // A phase count below 1 counts as 1.
    phases_ = std::max(phases, 1);
    block_.emplace();
    // A waiting language check is stopped but stays pending, so end_command starts it again with
    // its whole interval.
    if (timer_pending_) KillTimer(window_, language_timer);
    const HWND bar = control(id_progress);
    SendMessageW(bar, PBM_SETRANGE32, 0, app::progress_end(phases_));
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    ShowWindow(bar, SW_SHOWNA);
    // The visible bar takes room from the status line, so layout runs. The window is then painted
    // at once, so the change shows before the command's work begins.
    layout();
    RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CleanerWindow::show_progress(const Progress& progress) {
    const HWND bar = control(id_progress);
    const int value = app::progress_position(progress, phases_);
    // The bar is set and painted only when its position changes, so repeated reports of the same
    // value cost one message each.
    if (value != static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0))) {
        SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
        UpdateWindow(bar);
    }
    CommandBlock::stay_responsive();
}

void CleanerWindow::end_command() {
    ShowWindow(control(id_progress), SW_HIDE);
    // With the bar hidden, layout gives the status line its full width again.
    layout();
    // Drops what the user did meanwhile; the language check then waits its whole interval.
    block_.reset();
    if (timer_pending_)
        SetTimer(window_, language_timer, static_cast<UINT>(timer_interval_), nullptr);
    // This runs after block_ is reset, because keep_focus_usable does nothing while block_ is set.
    keep_focus_usable();
}

void CleanerWindow::paint_now() {
    RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CleanerWindow::show_error(const std::string& title, const std::string& message) {
    show_error_box(window_, words_, widen(title), widen(message));
}

void CleanerWindow::show_information(const std::string& title, const std::string& message) {
    show_information_box(window_, words_, widen(title), widen(message));
}

bool CleanerWindow::ask_yes_no(const std::string& title, const std::string& question) {
    return ask_yes_no_box(window_, words_, widen(title), widen(question));
}

std::optional<std::string> CleanerWindow::choose_file(const std::vector<app::FileFilter>& filters,
                                                      const std::string& folder) {
    const std::optional<std::wstring> chosen = choose_file_to_open(window_, filters, widen(folder));
    // When no file is chosen, as when the chooser is cancelled, the result is nullopt.
    if (!chosen) return std::nullopt;
    return narrow(*chosen);
}

app::BackupSetChoice CleanerWindow::choose_backup_set(const app::BackupSetList& list) {
    return choose_backup_set_in_dialog(window_, words_, list);
}

void CleanerWindow::start_language_timer(int milliseconds) {
    // The flag and interval are kept so that end_command can start the timer if a command is
    // running now. SetTimer with an id already in use replaces that timer.
    timer_pending_ = true;
    timer_interval_ = milliseconds;
    // During a command the check waits; the command's end starts it.
    if (!block_) SetTimer(window_, language_timer, static_cast<UINT>(milliseconds), nullptr);
}

LRESULT CALLBACK CleanerWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE brings the object's address from CreateWindowExW, and from then on every message
    // reaches handle. Messages before it, such as the first WM_GETMINMAXINFO, and those after
    // WM_NCDESTROY clears the pointer find no object and get the default handling.
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<CleanerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CleanerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT CleanerWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE: {
            // The window now lies on a monitor, so its resolution is known. The window is resized
            // to the initial client size at that resolution and keeps the position the system
            // chose.
            const UINT dpi = window_dpi(window_);
            metrics_.emplace(dpi);
            const SIZE size =
                outer_size(app::initial_window_size.width, app::initial_window_size.height, dpi);
            SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            create_controls();
            // A window created hidden may get no WM_SIZE before it is shown.
            layout();
            return 0;
        }
        case WM_SIZE:
            layout();
            return 0;
        case WM_GETMINMAXINFO: {
            // The smallest size the user can drag the window to, in outer pixels at the current
            // resolution.
            const SIZE minimum = outer_size(app::minimum_window_size.width,
                                            app::minimum_window_size.height, window_dpi(window_));
            reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {minimum.cx, minimum.cy};
            return 0;
        }
        case WM_DPICHANGED:
            // The high word of wparam is the new vertical resolution, which equals the horizontal
            // one, and lparam is the rectangle the system proposes at that resolution.
            on_dpi_changed(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_COMMAND:
            on_command(LOWORD(wparam), HIWORD(wparam));
            return 0;
        case WM_NOTIFY: {
            LRESULT result = 0;
            // results_ is null before create_controls and after WM_NCDESTROY. Notifications that
            // it does not handle go on to the default handling.
            if (results_ &&
                results_->handle_notify(*reinterpret_cast<const NMHDR*>(lparam), result)) {
                return result;
            }
            break;
        }
        case WM_CTLCOLORSTATIC:
            // Labels on the window's own background.
            SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_BTNFACE));
            SetTextColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_BTNTEXT));
            // GetSysColorBrush gives a brush the system owns, so it is returned without ever being
            // deleted.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_DRAWITEM:
            if (wparam == id_status) {
                status_->draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
                return TRUE;
            }
            break;
        case WM_TIMER:
            if (wparam == language_timer) {
                // Killing the timer first makes it fire only once. timer_pending_ is cleared
                // before the check runs, so the check may start a new timer.
                KillTimer(window_, language_timer);
                timer_pending_ = false;
                call(events_.language_check);
                return 0;
            }
            break;
        case WM_ACTIVATE:
            // The control that had the focus is remembered when the window is deactivated.
            // WM_SETFOCUS gives it back when the window returns, if it is still an enabled child;
            // otherwise the SQLite button gets the focus.
            if (LOWORD(wparam) == WA_INACTIVE) focus_ = GetFocus();
            break;
        case WM_SETFOCUS:
            if (focus_ != nullptr && IsChild(window_, focus_) && IsWindowEnabled(focus_)) {
                SetFocus(focus_);
            } else {
                SetFocus(control(id_sqlite_kind));
            }
            return 0;
        case WM_DESTROY:
            KillTimer(window_, language_timer);
            // Only a window that ends the program posts the quit message that stops the message
            // loop.
            if (ends_program_) PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY: {
            // The last message: the default handling still needs the handle this forgets.
            const HWND handle = window_;
            // The pointer is cleared so that no later message reaches the object. The result list
            // and the status line go with the window, and the destructor then finds window_ null.
            SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            results_.reset();
            status_.reset();
            window_ = nullptr;
            return DefWindowProcW(handle, message, wparam, lparam);
        }
        default:
            break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

HWND CleanerWindow::add(int id, const wchar_t* type, const wchar_t* text, DWORD style,
                        DWORD extended) {
    // WS_VISIBLE is not added here, so controls created without it start hidden, as the MySQL row
    // and the progress bar do.
    return CreateWindowExW(extended, type, text, WS_CHILD | style, 0, 0, 0, 0, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

void CleanerWindow::create_controls() {
    // Created in tab order; each field right after the label that names it, which is how
    // screen readers find a field's name.
    add(id_sqlite_kind, WC_BUTTONW, L"SQLite",
        WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON);
    // The two kinds form one radio group: WS_GROUP on SQLite opens it and the language label's
    // WS_GROUP closes it. Only SQLite has a tab stop, so the arrow keys move between the two
    // buttons.
    add(id_mysql_kind, WC_BUTTONW, L"MySQL", WS_VISIBLE | BS_AUTORADIOBUTTON);
    SendMessageW(control(id_sqlite_kind), BM_SETCHECK, BST_CHECKED, 0);
    // Never shown: it names the drop-down for screen readers, as on Linux.
    add(id_language_label, WC_STATICW, L"Language", WS_GROUP | SS_NOPREFIX);
    const HWND language = add(id_language, WC_COMBOBOXW, L"",
                              WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST);
    for (std::string_view code : app::languages) {
        SendMessageW(language, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(widen(std::string(code)).c_str()));
    }
    // The first language is selected, which is the same one selected_language falls back to.
    SendMessageW(language, CB_SETCURSEL, 0, 0);

    // The frame clips its neighbours out, or it would paint over them when the window resizes.
    add(id_connection_frame, WC_BUTTONW, L"",
        WS_VISIBLE | WS_CLIPSIBLINGS | WS_GROUP | BS_GROUPBOX);
    add(id_sqlite_label, WC_STATICW, L"", WS_VISIBLE | SS_NOPREFIX | SS_CENTERIMAGE);
    add(id_sqlite_path, WC_EDITW, L"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
    add(id_browse, WC_BUTTONW, L"", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
    const app::ConnectionFields defaults = app::connection_defaults();
    for (const MysqlControls& field : mysql_controls) {
        add(field.label, WC_STATICW, widen(std::string(field.shared->label)).c_str(),
            SS_NOPREFIX | SS_CENTERIMAGE);
        const DWORD password = field.field == id_password ? ES_PASSWORD : 0;
        // Each MySQL field starts with its value from connection_defaults, reached through the
        // member pointer in its shared entry.
        add(field.field, WC_EDITW, widen(defaults.*field.shared->value).c_str(),
            WS_TABSTOP | ES_AUTOHSCROLL | password, WS_EX_CLIENTEDGE);
    }
    // The system's password mark would be a bullet; the field shows "*" for each character.
    SendMessageW(control(id_password), EM_SETPASSWORDCHAR, L'*', 0);

    add(id_restore, WC_BUTTONW, L"", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
    add(id_scan, WC_BUTTONW, L"", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
    add(id_clean, WC_BUTTONW, L"", WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON);
    results_ = std::make_unique<ResultList>(window_, id_results, *metrics_);
    status_ = std::make_unique<StatusLine>(window_, id_status);
    // The progress bar starts hidden; begin_command shows it.
    add(id_progress, PROGRESS_CLASSW, L"", 0);

    const HWND scan = control(id_scan);
    // Each text field of both rows is passed to make_enter_click together with the Scan button.
    make_enter_click(control(id_sqlite_path), scan);
    for (const MysqlControls& field : mysql_controls) make_enter_click(control(field.field), scan);
    // The font goes out last, so every child made above gets it, including the result list and the
    // status line.
    apply_font();
}

void CleanerWindow::apply_font() {
    // Every child gets the current metrics' font; on_dpi_changed calls this again for a new
    // resolution.
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(metrics_->font()), TRUE);
    }
}

void CleanerWindow::layout() {
    // Before WM_CREATE has made the metrics and the controls, there is nothing to place.
    if (!metrics_ || !results_) return;
    const WindowMetrics& m = *metrics_;
    RECT client{};
    GetClientRect(window_, &client);
    const int margin = m.scaled(12);
    const int left = margin;
    const int width = client.right - 2 * margin;
    const int height = m.control_height();
    const auto text_of = [this](int id) { return window_text(control(id)); };
    const auto button_width = [&](int id) {
        return std::max(m.scaled(75), m.text_width(text_of(id)) + m.scaled(24));
    };
    // y runs down the window from the top margin. The status line is placed from the bottom, and
    // the result list takes what lies between the two.
    int y = margin;

    // Top bar: the two kinds at the left, the language list at the right end.
    const int mark = GetSystemMetricsForDpi(SM_CXMENUCHECK, m.dpi()) + m.scaled(6);
    // A radio button is as wide as its check mark, a 6-unit gap and its caption.
    const int sqlite_width = mark + m.text_width(L"SQLite");
    place(control(id_sqlite_kind), left, y, sqlite_width, height);
    place(control(id_mysql_kind), left + sqlite_width + m.scaled(8), y,
          mark + m.text_width(L"MySQL"), height);
    const HWND language = control(id_language);
    // Room for five digits of the font, plus the drop-down arrow taken as a scroll bar's width,
    // plus 10 units for the frame.
    const int language_width =
        m.digits_width(5) + GetSystemMetricsForDpi(SM_CXVSCROLL, m.dpi()) + m.scaled(10);
    // A drop-down list's height is that of its open list; its closed height is its own.
    place(language, left + width - language_width, y, language_width, m.scaled(200));
    RECT closed{};
    // The closed height is read back from the control, and the top row is as tall as the larger of
    // that height and a control.
    GetWindowRect(language, &closed);
    // The label gets zero size at the list's place, since it is never shown.
    place(control(id_language_label), left + width - language_width, y, 0, 0);
    y += std::max(height, static_cast<int>(closed.bottom - closed.top)) + m.scaled(10);

    // The connection frame: its caption, then one row, 10 inside the frame.
    const int inner = m.scaled(10);
    // Caption line, gap, row, gap: with a text height of 16, a gap of 10 and a control height of
    // 23, the frame is 59 high.
    const int frame_height = m.text_height() + inner + height + inner;
    place(control(id_connection_frame), left, y, width, frame_height);
    const int row_top = y + m.text_height() + inner;
    const int row_left = left + inner;
    const int row_width = width - 2 * inner;
    const int label_width = m.text_width(text_of(id_sqlite_label));
    const int browse_width = button_width(id_browse);
    place(control(id_sqlite_label), row_left, row_top, label_width, height);
    // The path field takes what is left between its label and Browse, with an 8-unit gap on each
    // side.
    place(control(id_sqlite_path), row_left + label_width + m.scaled(8), row_top,
          row_width - label_width - browse_width - 2 * m.scaled(8), height);
    place(control(id_browse), row_left + row_width - browse_width, row_top, browse_width, height);
    // The MySQL row takes the same place, and show_connection_row keeps only one of the two rows
    // visible.
    layout_mysql_row(row_left, row_top, row_width, height);
    y += frame_height + m.scaled(10);

    // Button bar: Restore at the left end, Clean at the right end, Scan 8 to its left.
    place(control(id_restore), left, y, button_width(id_restore), height);
    const int clean_width = button_width(id_clean);
    const int scan_width = button_width(id_scan);
    place(control(id_clean), left + width - clean_width, y, clean_width, height);
    place(control(id_scan), left + width - clean_width - m.scaled(8) - scan_width, y, scan_width,
          height);
    y += height + m.scaled(10);

    // The status line at the bottom, the progress bar at its right while a command runs.
    const int status_height = m.text_height() + m.scaled(6);
    const int status_top = client.bottom - margin - status_height;
    const HWND bar = control(id_progress);
    // While the bar is hidden its width is 0, and the status line takes the whole width.
    const int bar_width = IsWindowVisible(bar) ? m.scaled(200) : 0;
    place(bar, left + width - bar_width, status_top, bar_width, status_height);
    place(status_->handle(), left, status_top,
          width - (bar_width > 0 ? bar_width + m.scaled(8) : 0), status_height);
    // The result list fills the space between the button bar and the status line; a window too
    // short for it gives it height 0 through place.
    place(results_->handle(), left, y, width, status_top - m.scaled(10) - y);
}

void CleanerWindow::layout_mysql_row(int left, int top, int width, int height) {
    const WindowMetrics& m = *metrics_;
    const int after_label = m.scaled(3);
    const int after_field = m.scaled(9);
    std::array<int, mysql_controls.size()> labels{};
    std::array<int, mysql_controls.size()> fields{};
    // fixed is the width of the labels and the gaps, which never shrink; wanted is what the fields
    // would take at their typed sizes.
    int fixed = 0;
    int wanted = 0;
    for (std::size_t i = 0; i < mysql_controls.size(); ++i) {
        labels[i] = m.text_width(window_text(control(mysql_controls[i].label)));
        // Digits of the font, plus the field's frame and inner margins.
        fields[i] = m.digits_width(mysql_controls[i].shared->characters) + m.scaled(10);
        fixed += labels[i] + after_label + after_field;
        wanted += fields[i];
    }
    // Fields give way when the row is too narrow for them, so labels never cover fields; their
    // widths are rounded as a running total, so that together they take the room exactly.
    const int room = std::max(width - fixed, 0);
    int x = left;
    int typed_through = 0;
    int given_through = 0;
    for (std::size_t i = 0; i < mysql_controls.size(); ++i) {
        typed_through += fields[i];
        // Fields wanting 100, 50 and 100 in a room of 200 get running totals of 80, 120 and 200,
        // so their widths are 80, 40 and 80. These add up to exactly 200, where rounding each
        // width on its own could leave a pixel over or short. When everything fits, each field
        // gets its own width and the spare room is left at the right end.
        const int given = wanted <= room ? typed_through : MulDiv(typed_through, room, wanted);
        const int field_width = given - given_through;
        given_through = given;
        place(control(mysql_controls[i].label), x, top, labels[i], height);
        x += labels[i] + after_label;
        place(control(mysql_controls[i].field), x, top, field_width, height);
        x += field_width + after_field;
    }
}

void CleanerWindow::on_command(int id, int code) {
    switch (id) {
        case id_sqlite_kind:
        case id_mysql_kind:
            if (code == BN_CLICKED) {
                const bool mysql =
                    SendMessageW(control(id_mysql_kind), BM_GETCHECK, 0, 0) == BST_CHECKED;
                // A click on the button that is already checked changes nothing and is ignored.
                if (mysql == mysql_) return;
                mysql_ = mysql;
                // The flow counts a new kind as a changed connection itself.
                call(events_.switch_database);
            }
            return;
        case id_browse:
            if (code == BN_CLICKED) call(events_.browse);
            return;
        case id_scan:
            if (code == BN_CLICKED) call(events_.scan);
            return;
        case id_clean:
            if (code == BN_CLICKED) call(events_.clean);
            return;
        case id_restore:
            if (code == BN_CLICKED) call(events_.restore);
            return;
        case id_sqlite_path:
        case id_host:
        case id_port:
        case id_database:
        case id_user:
        case id_password:
            // EN_CHANGE also comes when the program itself sets a field's text, as set_sqlite_path
            // does, so that counts as a change too.
            if (code == EN_CHANGE) call(events_.connection_changed);
            return;
        default:
            return;
    }
}

void CleanerWindow::on_dpi_changed(UINT dpi, const RECT& suggested) {
    // The metrics are replaced first, since the font, the result list and layout all read them.
    // SetWindowPos to the suggested rectangle sends WM_SIZE, which lays the window out, and layout
    // runs once more for the case where the size did not change.
    metrics_.emplace(dpi);
    apply_font();
    results_->set_metrics(*metrics_);
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
}

void CleanerWindow::keep_focus_usable() {
    // Does nothing while a command runs or while this window is not the active one.
    if (block_ || GetActiveWindow() != window_) return;
    const HWND focus = GetFocus();
    const auto usable = [this](HWND control) {
        return control != nullptr && IsChild(window_, control) && IsWindowEnabled(control) &&
               IsWindowVisible(control);
    };
    if (usable(focus)) return;
    const HWND scan = control(id_scan);
    // The focus goes back to the control that lost it when it was disabled, else to Scan, else to
    // the result list. lost_focus_ is then cleared, so it is used only once.
    SetFocus(usable(lost_focus_) ? lost_focus_ : usable(scan) ? scan : results_->handle());
    lost_focus_ = nullptr;
}

void CleanerWindow::call(const std::function<void()>& handler) {
    // An unset handler is skipped, so an event with nothing attached does nothing.
    if (handler) handler();
}

}  // namespace library_cleaner::win32
