/*
 * Drives Win32 windows from the test's own thread as a user would. pump_until and pump_for
 * dispatch the thread's message queue until a condition holds or time runs out. BoxAnswerer starts
 * a 50 ms thread timer and registers itself in a file-wide pointer. Because the timer belongs to
 * the thread, it also fires inside the modal loop of a box opened by a click. Each tick records
 * the first visible dialog of the thread once and passes it to the answer, which usually calls
 * press or press_key. ClipboardTurn lets only one test process at a time use the clipboard.
 */
#include "win32/window_driver.h"

#include <commctrl.h>

#include <thread>

namespace win32_test {

namespace {

// At most one answerer is active: constructing one sets this and destroying any clears it, without
// bringing back an earlier one.
BoxAnswerer* current = nullptr;

// "#32770" is the window class of standard dialogs and message boxes; hidden ones are skipped.
bool is_dialog(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return std::wstring(name) == L"#32770" && IsWindowVisible(window);
}

// Push buttons, the default one included, go into buttons; the default's text is also noted. Other
// visible children with text, except combo boxes and edit fields, join content one per line, so
// content holds a box's message text.
BOOL CALLBACK collect_child(HWND child, LPARAM target) {
    Box& box = *reinterpret_cast<Box*>(target);
    if (!IsWindowVisible(child)) return TRUE;
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    const std::wstring kind(name);
    const std::wstring text = text_of(child);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    const bool push_button = kind == L"Button" && ((style & BS_TYPEMASK) == BS_PUSHBUTTON ||
                                                   (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    if (push_button) {
        box.buttons.push_back(text);
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) box.default_button = text;
    } else if (!text.empty() && kind != L"ComboBox" && kind != L"Edit") {
        box.content += (box.content.empty() ? L"" : L"\n") + text;
    }
    return TRUE;
}

// Returning FALSE stops the search at the first visible dialog.
BOOL CALLBACK find_dialog(HWND window, LPARAM found) {
    if (!is_dialog(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

}  // namespace

// One extra character leaves room for the terminator; the string is then cut to the count actually
// copied, so a window without text yields an empty string.
std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// done is checked before each round, so false is returned only after the limit has passed with
// done still false. Messages go through IsDialogMessageW for main, so Tab and Enter behave as in
// the application's own loop. A 5 ms sleep follows each round.
bool pump_until(HWND main, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (IsDialogMessageW(main, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The limit is twice the time, so the time condition, not the limit, ends the pump.
void pump_for(HWND main, std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    pump_until(
        main, [&] { return std::chrono::steady_clock::now() > end; }, time * 2);
}

BoxAnswerer::BoxAnswerer(std::function<void(const Box&)> answer)
    : answer_(std::move(answer)), timer_(SetTimer(nullptr, 0, 50, tick)) {
    current = this;
}

BoxAnswerer::~BoxAnswerer() {
    KillTimer(nullptr, timer_);
    current = nullptr;
}

// A box already recorded and still open is skipped, since the timer may fire again before the
// answer has closed it. A recorded handle that no longer exists does not block.
void CALLBACK BoxAnswerer::tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current == nullptr) return;
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&found));
    if (found == nullptr) return;
    // Once per box: the timer may tick again before the answer has closed it.
    for (const Box& earlier : current->seen_) {
        if (earlier.window == found && IsWindow(found)) return;
    }
    Box box{found, text_of(found), {}, {}, {}};
    EnumChildWindows(found, collect_child, reinterpret_cast<LPARAM>(&box));
    current->seen_.push_back(box);
    current->answer_(box);
}

// The match is on the exact window text, mnemonic ampersand included, such as "&Ja". The click is
// posted, so it takes effect in the box's loop after the answer returns; nothing happens when no
// child matches.
void press(const Box& box, const std::wstring& text) {
    struct Search {
        const std::wstring* text;
        HWND button;
    } search{&text, nullptr};
    EnumChildWindows(
        box.window,
        [](HWND child, LPARAM target) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(target);
            if (text_of(child) != *s.text) return TRUE;
            s.button = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.button != nullptr) {
        PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(search.button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(search.button));
    }
}

// Keys go to the focused control when it lies in the box, otherwise to the box itself. 0xC0000001
// marks the key-up with repeat count 1 and the previous-state and transition bits set.
void press_key(const Box& box, WPARAM key) {
    HWND focus = GetFocus();
    if (focus == nullptr || (focus != box.window && !IsChild(box.window, focus)))
        focus = box.window;
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
}

void click_heading(HWND list, int column) {
    const HWND header = ListView_GetHeader(list);
    RECT item{};
    Header_GetItemRect(header, column, &item);
    const LPARAM point = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW(header, WM_LBUTTONUP, 0, point);
}

// Ctrl is set in the thread's keyboard state, where the control's GetKeyState reads it. The
// earlier Ctrl byte is put back afterwards, so later input is unaffected.
void key(HWND control, WPARAM key, bool control_held) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    const BYTE before = state[VK_CONTROL];
    state[VK_CONTROL] = control_held ? 0x80 : 0;
    SetKeyboardState(state);
    SendMessageW(control, WM_KEYDOWN, key, 1);
    SendMessageW(control, WM_KEYUP, key, 0xC0000001);
    state[VK_CONTROL] = before;
    SetKeyboardState(state);
}

// The buffer holds 1024 characters, so longer cell texts come back cut; the message returns the
// length actually copied.
std::wstring cell(HWND list, int row, int column) {
    std::wstring text(1024, L'\0');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    const auto length = SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

int row_count(HWND list) {
    return ListView_GetItemCount(list);
}

// The result is empty when the clipboard cannot be opened or holds no Unicode text.
std::wstring clipboard_text() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// The named mutex in the session namespace is shared by every test process in the session, so
// clipboard tests in different processes take turns.
ClipboardTurn::ClipboardTurn()
    : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\sonavelt-library-cleaner-tests-clipboard")) {
    // An abandoned turn (a test program that died in it) is ours all the same.
    if (mutex_ != nullptr) WaitForSingleObject(mutex_, INFINITE);
}

ClipboardTurn::~ClipboardTurn() {
    if (mutex_ == nullptr) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

// Returns every tooltip window of this thread whose owner is owner.
std::vector<HWND> owned_tooltips(HWND owner) {
    struct Search {
        HWND owner;
        std::vector<HWND> found;
    } search{owner, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM target) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(target);
            wchar_t name[32] = {};
            GetClassNameW(window, name, 32);
            if (std::wstring(name) == TOOLTIPS_CLASSW && GetWindow(window, GW_OWNER) == s.owner) {
                s.found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace win32_test
