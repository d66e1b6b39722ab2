/*
 * Writes `text` as a quoted JSON string in one pass. Runs of printable ASCII are copied whole,
 * while quote, backslash and control bytes become escapes. Well-formed UTF-8 sequences are copied
 * byte for byte, and each ill-formed stretch is replaced by the bytes of U+FFFD.
 */
#include "json_text.h"

#include "utf8.h"

namespace library_cleaner {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain printable ASCII goes over in one piece: most names are nothing else.
        std::size_t plain = i;
        while (plain < text.size()) {
            const auto c = static_cast<unsigned char>(text[plain]);
            // A run stops at a control byte, any non-ASCII byte, a quote or a backslash, and the
            // steps below then handle that one byte.
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++plain;
        }
        // An empty run means the byte at `i` needs an escape or starts a multi-byte sequence.
        if (plain > i) {
            out.append(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            switch (byte) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (byte < 0x20) {
                        out += "\\u00";
                        out += kHex[byte >> 4];
                        out += kHex[byte & 0xF];
                    } else {
                        out += static_cast<char>(byte);
                    }
            }
            ++i;
            continue;
        }
        char32_t code_point = 0;
        // A nonzero length is one whole well-formed character; JSON allows it raw, so its bytes
        // are copied unchanged.
        const std::size_t length = decode_utf8(text, i, code_point);
        if (length != 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips the stretch that ill_formed_length measures, so that stretch yields a single
            // replacement.
            i += ill_formed_length(text, i);
        }
    }
    out += '"';
}

}  // namespace library_cleaner
