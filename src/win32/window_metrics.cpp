/*
 * Gives a window the sizes to lay itself out with at one resolution. The constructor takes the
 * system's message font for that resolution and measures its line height and a digit on a screen
 * DC. Later widths are measured the same way, one call at a time. MeasuringContext selects the
 * font for one measurement and then puts the DC back as it was. Font owns the handle and deletes
 * it once.
 */
#include "win32/window_metrics.h"

#include <algorithm>
#include <string>

namespace library_cleaner::win32 {

namespace {

Font message_font(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0, dpi)) {
        return Font(CreateFontIndirectW(&metrics.lfMessageFont));
    }
    LOGFONTW fallback{};
    // The fallback is a 9-point font, with points turned into pixels at 72 per inch: 96 dots per
    // inch gives -12 and 144 gives -18. The negative height asks for the character height rather
    // than the cell height.
    fallback.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
    lstrcpyW(fallback.lfFaceName, L"Segoe UI");
    return Font(CreateFontIndirectW(&fallback));
}

// A screen DC with `font` selected, restored on every exit.
class MeasuringContext {
  public:
    explicit MeasuringContext(HFONT font)
        : dc_(GetDC(nullptr)), previous_(SelectObject(dc_, font)) {}
    // The previous object is selected back before the DC is released, so the shared screen DC
    // never keeps a font that its Font may later delete.
    ~MeasuringContext() {
        SelectObject(dc_, previous_);
        ReleaseDC(nullptr, dc_);
    }
    MeasuringContext(const MeasuringContext&) = delete;
    MeasuringContext& operator=(const MeasuringContext&) = delete;

    HDC get() const { return dc_; }

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace

Font::~Font() {
    if (font_ != nullptr) DeleteObject(font_);
}

Font& Font::operator=(Font&& other) noexcept {
    // Without this check a self-move would delete the handle and then keep it.
    if (this != &other) {
        if (font_ != nullptr) DeleteObject(font_);
        font_ = other.font_;
        other.font_ = nullptr;
    }
    return *this;
}

WindowMetrics::WindowMetrics(UINT dpi) : dpi_(dpi), font_(message_font(dpi)) {
    const MeasuringContext context(font_.get());
    TEXTMETRICW text{};
    GetTextMetricsW(context.get(), &text);
    text_height_ = text.tmHeight;
    SIZE digit{};
    GetTextExtentPoint32W(context.get(), L"0", 1, &digit);
    digit_width_ = digit.cx;
}

int WindowMetrics::text_width(std::wstring_view text) const {
    const MeasuringContext context(font_.get());
    SIZE size{};
    GetTextExtentPoint32W(context.get(), text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
}

int WindowMetrics::digits_width(int characters) const {
    return text_width(std::wstring(static_cast<std::size_t>(characters), L'0'));
}

int WindowMetrics::control_height() const {
    // 23 pixels is the system's own button height at 96 dots per inch with its 9-point font.
    return std::max(scaled(23), text_height_ + scaled(8));
}

UINT window_dpi(HWND window) {
    const UINT dpi = GetDpiForWindow(window);
    // GetDpiForWindow gives 0 for a handle that is not a valid window, and that case is measured
    // at 96.
    return dpi == 0 ? 96 : dpi;
}

}  // namespace library_cleaner::win32
