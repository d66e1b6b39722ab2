#pragma once

#include <windows.h>

#include <string_view>

namespace library_cleaner::win32 {

// An owned GDI font, deleted with its owner.
class Font {
  public:
    Font() = default;
    explicit Font(HFONT font) : font_(font) {}
    ~Font();
    Font(Font&& other) noexcept : font_(other.font_) { other.font_ = nullptr; }
    Font& operator=(Font&& other) noexcept;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    HFONT get() const { return font_; }

  private:
    HFONT font_ = nullptr;
};

// Sizes of the window at one screen resolution: layout pixels are given at 96 dots per inch
// and scaled, text sizes are measured with the system's message font at that resolution.
class WindowMetrics {
  public:
    explicit WindowMetrics(UINT dpi);

    UINT dpi() const { return dpi_; }
    HFONT font() const { return font_.get(); }
    int scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }
    // Width of `text` in the message font.
    int text_width(std::wstring_view text) const;
    // Width of `characters` digits, the unit of the fields' widths.
    int digits_width(int characters) const;
    int text_height() const { return text_height_; }
    // Height of single-line fields, buttons and the drop-down.
    int control_height() const;

  private:
    UINT dpi_;
    Font font_;
    int text_height_ = 0;
    int digit_width_ = 0;
};

// The resolution of the monitor that `window` is on.
UINT window_dpi(HWND window);

}  // namespace library_cleaner::win32
