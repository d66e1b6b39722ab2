#pragma once

#include <windows.h>

#include <string>

namespace library_cleaner::win32 {

// `text` shortened in the middle with an ellipsis, so that it fits `width` pixels in the font
// selected into `dc` (paths keep their start and their file name).
std::wstring elide_middle(HDC dc, const std::wstring& text, int width);

// One line of left-aligned text. It keeps the whole text as its window text (what screen
// readers read) and as its tooltip, and draws it elided when the line is too short.
class StatusLine {
  public:
    StatusLine(HWND parent, int id);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    HWND handle() const { return line_; }
    void set_message(const std::wstring& message);
    // Called by the parent for the line's WM_DRAWITEM.
    void draw(const DRAWITEMSTRUCT& item) const;

  private:
    HWND line_;
    HWND tooltip_;
    std::wstring message_;
};

}  // namespace library_cleaner::win32
