#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace win32_test {

// What the user sees of a window or control: its text, as screen readers and tools read it.
std::wstring text_of(HWND window);

// Handles the thread's messages as the program's loop does, until `done` or `limit` passes.
// False when the time ran out.
bool pump_until(HWND main, const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));
void pump_for(HWND main, std::chrono::milliseconds time);

// A modal box or dialog as found on the screen.
struct Box {
    HWND window;
    std::wstring title;
    // Every text shown in it, buttons excluded, in child order.
    std::wstring content;
    std::vector<std::wstring> buttons;
    // The text of the button that Enter presses.
    std::wstring default_button;
};

// Answers the next modal box of this thread from a timer, while the code under test waits in
// the box's own message loop: `answer` gets the box and does what a user would.
class BoxAnswerer {
  public:
    explicit BoxAnswerer(std::function<void(const Box&)> answer);
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    // The boxes answered so far.
    const std::vector<Box>& seen() const { return seen_; }

  private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
    std::function<void(const Box&)> answer_;
    std::vector<Box> seen_;
    UINT_PTR timer_;
};

// Presses the box's button whose text is `text`, as a click does.
void press(const Box& box, const std::wstring& text);
// Sends a key to the box's focused control through its message loop.
void press_key(const Box& box, WPARAM key);

// A click on the list view's heading of `column`.
void click_heading(HWND list, int column);
// A key pressed in `control`, with Ctrl held where asked.
void key(HWND control, WPARAM key, bool control_held = false);

// The list view's cell as the list itself reports it.
std::wstring cell(HWND list, int row, int column);
int row_count(HWND list);

std::wstring clipboard_text();

// The clipboard for this test alone among the test programs that run at the same time: they
// share one clipboard (one wineserver), so one's copy would overwrite what another reads.
class ClipboardTurn {
  public:
    ClipboardTurn();
    ~ClipboardTurn();
    ClipboardTurn(const ClipboardTurn&) = delete;
    ClipboardTurn& operator=(const ClipboardTurn&) = delete;

  private:
    HANDLE mutex_;
};

// The tooltip windows of this thread that `owner` owns; never another program's.
std::vector<HWND> owned_tooltips(HWND owner);

}  // namespace win32_test
