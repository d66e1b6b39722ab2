#pragma once

#include <windows.h>
namespace library_cleaner::win32 {

// While a command blocks the window: the wait cursor shows, and what the user types or clicks
// meanwhile is dropped at the end instead of being carried out afterwards.
class CommandBlock {
  public:
    CommandBlock();
    ~CommandBlock();
    CommandBlock(const CommandBlock&) = delete;
    CommandBlock& operator=(const CommandBlock&) = delete;

    // Keeps the system from taking the window for hung during a long command, without
    // handling any of its input.
    static void stay_responsive();

  private:
    HCURSOR previous_cursor_;
};

}  // namespace library_cleaner::win32
