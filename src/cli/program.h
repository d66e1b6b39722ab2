#pragma once

#include <string>
#include <vector>

namespace library_cleaner::cli {

// Exit statuses.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Runs the command line `arguments` (UTF-8, without the program's name) and returns the exit
// status; every message goes out through the console.
int run_program(const std::vector<std::string>& arguments);

}  // namespace library_cleaner::cli
