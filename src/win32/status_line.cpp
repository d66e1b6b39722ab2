/*
 * Draws a one-line status text itself, showing only as much as fits, cut in the middle by
 * elide_middle, while the static control keeps the whole message as its window text and as the
 * text of its tooltip. set_message stores the message, updates the control's text and the tooltip,
 * and asks for a repaint; the parent then forwards WM_DRAWITEM to draw, which measures with the
 * control's own font.
 */
#include "win32/status_line.h"

#include <commctrl.h>

namespace library_cleaner::win32 {

namespace {

constexpr wchar_t ellipsis[] = L"\u2026";

int text_width(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// The second unit of a UTF-16 surrogate pair: a cut just before it would split a character.
bool is_low_surrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The first `keep` units split into a head and a tail of nearly equal length, never inside a
// surrogate pair.
std::wstring shortened(const std::wstring& text, std::size_t keep) {
    // For an odd keep the head gets the extra unit: keep 7 gives a head of 4 and a tail of the
    // last 3 units.
    std::size_t head = (keep + 1) / 2;
    std::size_t tail_start = text.size() - (keep - head);
    if (head < text.size() && is_low_surrogate(text[head])) --head;
    if (tail_start < text.size() && is_low_surrogate(text[tail_start])) ++tail_start;
    return text.substr(0, head) + ellipsis + text.substr(tail_start);
}

}  // namespace

std::wstring elide_middle(HDC dc, const std::wstring& text, int width) {
    // Text that fits comes back unchanged, with no ellipsis.
    if (text_width(dc, text) <= width) return text;
    // The most units kept that still fit, found by halving.
    std::size_t fits = 0;
    std::size_t too_many = text.size();
    while (too_many - fits > 1) {
        const std::size_t middle = fits + (too_many - fits) / 2;
        if (text_width(dc, shortened(text, middle)) <= width) {
            fits = middle;
        } else {
            too_many = middle;
        }
    }
    return shortened(text, fits);
}

StatusLine::StatusLine(HWND parent, int id)
    : line_(CreateWindowExW(
          0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW | SS_NOTIFY | SS_NOPREFIX, 0, 0,
          0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr)),
      tooltip_(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr,
                               nullptr, nullptr)) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId the line's handle; TTF_SUBCLASS lets the tooltip watch the mouse over
    // the line without messages being relayed to it.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = parent;
    tool.uId = reinterpret_cast<UINT_PTR>(line_);
    // Empty at first; set_message gives the real text.
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Long messages wrap in the tooltip instead of running off the screen.
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 600);
}

StatusLine::~StatusLine() {
    DestroyWindow(tooltip_);
}

void StatusLine::set_message(const std::wstring& message) {
    message_ = message;
    // The window text is what screen readers read: always the whole message.
    SetWindowTextW(line_, message_.c_str());
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = GetParent(line_);
    tool.uId = reinterpret_cast<UINT_PTR>(line_);
    // Points into message_, which outlives this call.
    tool.lpszText = message_.data();
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    InvalidateRect(line_, nullptr, TRUE);
}

void StatusLine::draw(const DRAWITEMSTRUCT& item) const {
    RECT area = item.rcItem;
    // The control is owner-drawn and paints nothing itself, so the background is filled first.
    FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ previous =
        SelectObject(item.hDC, reinterpret_cast<HFONT>(SendMessageW(line_, WM_GETFONT, 0, 0)));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
    const std::wstring shown = elide_middle(item.hDC, message_, area.right - area.left);
    DrawTextW(item.hDC, shown.c_str(), static_cast<int>(shown.size()), &area,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The DC's previous font goes back before the DC is returned.
    SelectObject(item.hDC, previous);
}

}  // namespace library_cleaner::win32
