#pragma once

#include <array>
#include <string_view>

#include "app/cleaner_view.h"

namespace library_cleaner::app {

struct WindowSize {
    int width;
    int height;
};

// In pixels at 96 dots per inch.
inline constexpr WindowSize initial_window_size{900, 600};
inline constexpr WindowSize minimum_window_size{760, 480};

// The language list, in the order it offers them; the first is selected at start.
inline constexpr std::array<std::string_view, 4> languages{"de", "en", "nl", "bg"};

// What the connection fields hold at start.
inline ConnectionFields connection_defaults() {
    return {false, "", "127.0.0.1", "3306", "sonavelt", "root", ""};
}

}  // namespace library_cleaner::app
