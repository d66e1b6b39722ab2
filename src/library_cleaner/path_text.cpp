/*
 * Builds the display and URI forms of a path under Windows or POSIX rules, chosen by a
 * PathConventions value rather than by the build machine. normalise_path first splits off the
 * fixed anchor (root, drive or share) with path_anchor. It then joins the remaining components
 * with one separator each, skipping empty ones and ".". file_uri turns an absolute path into a
 * file URI, putting a Windows drive first and percent-encoding the rest.
 */
#include "path_text.h"

#include <algorithm>

namespace library_cleaner {

namespace {

bool is_separator(char c, PathConventions platform) {
    return c == '/' || (platform.windows && c == '\\');
}

bool is_drive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Splits off what stays fixed at the start: "/", a drive ("C:", "C:\") or a share.
std::string_view path_anchor(std::string_view path, PathConventions platform) {
    if (platform.windows) {
        // A share begins with exactly two separators, so "//srv/data/x" gives the anchor
        // "//srv/data/". An empty share name, as in "//srv/", falls through to the drive rules.
        if (path.size() > 2 && is_separator(path[0], platform) && is_separator(path[1], platform) &&
            !is_separator(path[2], platform)) {
            std::size_t server_end = 2;
            while (server_end < path.size() && !is_separator(path[server_end], platform)) {
                ++server_end;
            }
            std::size_t share_end = server_end + 1;
            while (share_end < path.size() && !is_separator(path[share_end], platform)) {
                ++share_end;
            }
            if (server_end + 1 < share_end) {
                // The share's root keeps its separator, as a drive's root does.
                return path.substr(0, std::min(share_end + 1, path.size()));
            }
        }
        // "C:\x" anchors at "C:\" and "C:x" only at "C:". "\x" anchors at the single separator.
        std::size_t length = is_drive(path) ? 2 : 0;
        if (length < path.size() && is_separator(path[length], platform)) ++length;
        return path.substr(0, length);
    }
    // Only one slash is kept, so in "//x" the second slash becomes an empty component and is
    // dropped.
    return path.substr(0, !path.empty() && path[0] == '/' ? 1 : 0);
}

std::string native_separators(std::string_view text, PathConventions platform) {
    std::string result(text);
    if (platform.windows) {
        for (char& c : result) {
            if (c == '/') c = '\\';
        }
    }
    return result;
}

// Every byte except letters, digits and "/_.-~" becomes %XX in uppercase hex, so ":" gives %3A and
// each byte of a multi-byte character is escaped on its own.
void percent_encode(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '/' || byte == '_' ||
                          byte == '.' || byte == '-' || byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
}

}  // namespace

PathConventions PathConventions::native() {
#ifdef _WIN32
    return PathConventions{true};
#else
    return PathConventions{false};
#endif
}

std::string normalise_path(std::string_view path, PathConventions platform) {
    std::string_view anchor = path_anchor(path, platform);
    std::string result = native_separators(anchor, platform);
    const char separator = platform.windows ? '\\' : '/';
    bool first = true;
    std::size_t pos = anchor.size();
    // Under POSIX rules, "a//./b/" yields the parts "a", "", ".", "b" and the result "a/b". After
    // a trailing separator, pos passes path.size() and the loop ends.
    while (pos < path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !is_separator(path[end], platform)) ++end;
        std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".") {
            if (!first) result += separator;
            result += part;
            first = false;
        }
        pos = end + 1;
    }
    // A relative path must not come out looking like one on a drive ("./C:x" is no "C:x").
    if (anchor.empty() && platform.windows && is_drive(result)) result = ".\\" + result;
    return result.empty() ? "." : result;
}

std::string file_uri(std::string_view absolute_path, PathConventions platform) {
    std::string forward = std::string(absolute_path);
    if (platform.windows) {
        for (char& c : forward) {
            if (c == '\\') c = '/';
        }
    }
    std::string uri = "file://";
    std::string_view rest = forward;
    if (platform.windows && is_drive(rest)) {
        uri += '/';
        uri += rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    // A share keeps its two leading slashes after an empty authority: engines built without
    // URI authorities refuse "file://server/share".
    percent_encode(rest, uri);
    return uri;
}

}  // namespace library_cleaner
