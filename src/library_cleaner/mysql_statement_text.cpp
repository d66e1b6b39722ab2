#include "mysql_statement_text.h"

namespace library_cleaner::mysql_detail {

namespace {

// Where a comment that the server skips starts at `i`, its length; else 0. "/*!" and "/*M!"
// are not skipped: the server runs what they hold.
std::size_t comment_length(std::string_view sql, std::size_t i) {
    const std::string_view rest = sql.substr(i);
    std::size_t end = std::string_view::npos;
    if (rest.starts_with('#')) {
        end = rest.find('\n');
    } else if (rest.starts_with("--")) {
        // Only a double dash before white space, a control character or the end opens one.
        if (rest.size() > 2 && static_cast<unsigned char>(rest[2]) > ' ' && rest[2] != 0x7F) {
            return 0;
        }
        end = rest.find('\n');
    } else if (rest.starts_with("/*") && !rest.starts_with("/*!") && !rest.starts_with("/*M!")) {
        end = rest.find("*/", 2);
        if (end != std::string_view::npos) end += 1;
    } else {
        return 0;
    }
    return end == std::string_view::npos ? rest.size() : end + 1;
}

}  // namespace

// "%s" outside quoted strings, backquoted names and comments becomes the client's "?" marker.
std::size_t convert_markers(std::string_view sql, std::string& out) {
    out.reserve(sql.size());
    std::size_t markers = 0;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote != 0) {
            out += c;
            if (c == '\\' && quote != '`' && i + 1 < sql.size()) {
                out += sql[++i];
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            out += c;
        } else if (const std::size_t comment = comment_length(sql, i); comment != 0) {
            out.append(sql.substr(i, comment));
            i += comment - 1;
        } else if (c == '%' && i + 1 < sql.size() && sql[i + 1] == 's') {
            out += '?';
            ++i;
            ++markers;
        } else {
            out += c;
        }
    }
    return markers;
}

}  // namespace library_cleaner::mysql_detail
