#pragma once

#include <string>
#include <string_view>

namespace library_cleaner {

// How a platform writes paths; Windows forms can then be checked on any machine.
struct PathConventions {
    bool windows = false;

    static PathConventions native();
};

// The path as the not-found message shows it: "." for empty, platform separators,
// no repeated separators, no "." components, no trailing separator; ".." stays.
std::string normalise_path(std::string_view path, PathConventions platform);

// A file URI for an absolute path; everything but unreserved bytes is percent-encoded.
std::string file_uri(std::string_view absolute_path, PathConventions platform);

}  // namespace library_cleaner
