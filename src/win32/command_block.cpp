#include "win32/command_block.h"

namespace library_cleaner::win32 {

namespace {

// Removes the queued keyboard and mouse messages of this thread, unhandled.
void drop_queued_input() {
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    // Clicks on the frame, which arrive as non-client mouse messages.
    while (PeekMessageW(&message, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
    }
}

}  // namespace

CommandBlock::CommandBlock() : previous_cursor_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}

CommandBlock::~CommandBlock() {
    drop_queued_input();
    SetCursor(previous_cursor_);
}

void CommandBlock::stay_responsive() {
    // Looking at the queue is what the system counts as an answer; nothing is taken from it.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD);
}

}  // namespace library_cleaner::win32
