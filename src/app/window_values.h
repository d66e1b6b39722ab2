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

// A field of the MySQL row: its fixed label, what it holds and its width in digits.
struct MysqlField {
    std::string_view label;
    std::string ConnectionFields::*value;
    int characters;
};

// The MySQL row from left to right.
inline constexpr std::array<MysqlField, 5> mysql_fields{{
    {"Host", &ConnectionFields::host, 18},
    {"Port", &ConnectionFields::port, 7},
    {"Database", &ConnectionFields::database, 15},
    {"User", &ConnectionFields::user, 12},
    {"Password", &ConnectionFields::password, 15},
}};

// What the connection fields hold at start.
inline ConnectionFields connection_defaults() {
    return {false, "", "127.0.0.1", "3306", "sonavelt", "root", ""};
}

}  // namespace library_cleaner::app
