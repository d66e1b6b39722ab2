#include "win32/message_boxes.h"

#include <commctrl.h>

#include <array>

namespace library_cleaner::win32 {

namespace {

enum class BoxKind { error, information, question };

int show_box(HWND owner, const std::wstring& title, const std::wstring& text, BoxKind kind,
             const TASKDIALOG_BUTTON* buttons, UINT button_count, int default_button) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // Esc, Alt+F4 and the close button give IDCANCEL, which no box takes for yes.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszContent = text.c_str();
    config.pButtons = buttons;
    config.cButtons = button_count;
    config.nDefaultButton = default_button;
    switch (kind) {
        case BoxKind::error:
            config.pszMainIcon = TD_ERROR_ICON;
            break;
        case BoxKind::information:
            config.pszMainIcon = TD_INFORMATION_ICON;
            break;
        case BoxKind::question:
            // Task dialogs have no question icon of their own; the system's one serves.
            config.dwFlags |= TDF_USE_HICON_MAIN;
            config.hMainIcon = LoadIconW(nullptr, IDI_QUESTION);
            break;
    }
    int pressed = IDCANCEL;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return IDCANCEL;
    return pressed;
}

// The safe answer carries the cancel id: then Esc gives it also where task dialogs take Esc only
// for a cancel button of their own (wine).
constexpr int safe_answer = IDCANCEL;

}  // namespace

void show_error_box(HWND owner, const ToolkitWords& words, const std::wstring& title,
                    const std::wstring& message) {
    const TASKDIALOG_BUTTON ok{safe_answer, words.ok};
    show_box(owner, title, message, BoxKind::error, &ok, 1, safe_answer);
}

void show_information_box(HWND owner, const ToolkitWords& words, const std::wstring& title,
                          const std::wstring& message) {
    const TASKDIALOG_BUTTON ok{safe_answer, words.ok};
    show_box(owner, title, message, BoxKind::information, &ok, 1, safe_answer);
}

bool ask_yes_no_box(HWND owner, const ToolkitWords& words, const std::wstring& title,
                    const std::wstring& question) {
    // The question precedes a deletion: Enter alone must not confirm it.
    const std::array<TASKDIALOG_BUTTON, 2> buttons{{{IDYES, words.yes}, {safe_answer, words.no}}};
    return show_box(owner, title, question, BoxKind::question, buttons.data(), buttons.size(),
                    safe_answer) == IDYES;
}

}  // namespace library_cleaner::win32
