/*
 * Turns the columns of a prepared statement's result into Values. bind_column picks each column's
 * kind from its field type and charset and points the MYSQL_BIND at the matching ColumnBuffer
 * member, so that a fetch fills that buffer. After the fetch, column_value reads the buffer, and
 * fetches a column again in full when its text was longer than the first buffer. column_form
 * reports the type, signedness, charset and decimals that describe a column. The bind keeps
 * pointers into the ColumnBuffer, so the buffer must not move, and its text must not be resized,
 * while the bind is in use.
 */
#include "mysql_result_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "database.h"
#include "mysql_errors.h"

namespace library_cleaner::mysql_detail {

using mysql_client::Api;

namespace {

// Starting size of a text-like column's buffer. A longer value is not lost, because column_value
// fetches it again at its reported length.
constexpr std::size_t kInitialTextBuffer = 256;
// The character set number of binary strings and blobs.
constexpr unsigned int kBinaryCharset = 63;

// Whole numbers, YEAR included, go to a 64-bit integer and FLOAT and DOUBLE to a double. Decimals
// go as text for decimal_value and BIT as bytes. String and blob types are bytes only with the
// binary charset, and every other type, dates included, arrives as text.
ColumnKind column_kind(const MYSQL_FIELD& field) {
    switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            return ColumnKind::integer;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            return ColumnKind::real;
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            return ColumnKind::decimal;
        case MYSQL_TYPE_BIT:
            return ColumnKind::bytes;
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_GEOMETRY:
            return field.charsetnr == kBinaryCharset ? ColumnKind::bytes : ColumnKind::text;
        default:
            return ColumnKind::text;
    }
}

// Only text that from_chars uses up entirely is accepted: "1.5x" or an empty string throws
// DatabaseError rather than giving a partial number.
double parse_real(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw DatabaseError("The server sent a malformed number: " + std::string(text));
    }
    return value;
}

// A decimal whose fraction is all zeros is that whole number exactly, at any width. Any other
// arrives as a real, or as its exact text where the real would round it to a whole number.
Value decimal_value(const std::string& text) {
    // For "12.000" the fraction is "000", so the whole number 12 is returned. For "12" there is no
    // point, the fraction is empty, and substr(0, npos) keeps the whole text.
    const std::size_t point = text.find('.');
    const std::string_view fraction =
        point == std::string::npos ? std::string_view() : std::string_view(text).substr(point + 1);
    if (fraction.find_first_not_of('0') == std::string_view::npos) {
        if (std::optional<Integer> number =
                integer_from_decimal(std::string_view(text).substr(0, point))) {
            return *number;
        }
        // Reached when integer_from_decimal finds no whole number in the part before the point.
        throw DatabaseError("The server sent a malformed number: " + text);
    }
    const double real = parse_real(text);
    // "0.5" gives the real 0.5. For "123456789012345678.5" the double is already a whole number,
    // so the exact text is returned, which keeps the fraction.
    if (std::trunc(real) == real) return text;
    return real;
}

}  // namespace

// String, blob, ENUM and SET columns all come out as MYSQL_TYPE_STRING with only their charset
// kept. Every other type keeps its own type, UNSIGNED flag and decimals.
MySQLDatabase::ColumnForm column_form(const MYSQL_FIELD& field) {
    switch (field.type) {
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_ENUM:
        case MYSQL_TYPE_SET:
            // Their bytes arrive as they are, whatever the length or the number of decimals
            // given for them.
            return {MYSQL_TYPE_STRING, false, field.charsetnr, 0};
        default:
            return {field.type, (field.flags & UNSIGNED_FLAG) != 0, field.charsetnr,
                    field.decimals};
    }
}

void bind_column(const MYSQL_FIELD& field, ColumnBuffer& buffer, MYSQL_BIND& bind) {
    buffer.kind = column_kind(field);
    bind.is_null = &buffer.is_null;
    bind.error = &buffer.error;
    bind.length = &buffer.length;
    switch (buffer.kind) {
        case ColumnKind::integer:
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &buffer.integer;
            // Signed and unsigned integers share one unsigned long long. column_value's
            // is_unsigned says how to read the bits back.
            bind.is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
            break;
        case ColumnKind::real:
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &buffer.real;
            break;
        default:
            // Everything else arrives as its text; longer values are fetched again in full.
            buffer.text.resize(kInitialTextBuffer);
            // buffer.length receives the value's full length even when only the first 256 bytes
            // fit.
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = buffer.text.data();
            bind.buffer_length = buffer.text.size();
            break;
    }
}

Value column_value(const Api& api, MYSQL_STMT* statement, unsigned int column, ColumnBuffer& buffer,
                   bool is_unsigned, bool exact_decimals) {
    if (buffer.is_null) return std::monostate{};
    if (buffer.kind == ColumnKind::integer) {
        if (is_unsigned) return Integer(buffer.integer);
        long long signed_value = 0;
        // The bits are copied rather than converted, so an all-ones buffer reads as -1.
        std::memcpy(&signed_value, &buffer.integer, sizeof signed_value);
        return Integer(signed_value);
    }
    if (buffer.kind == ColumnKind::real) return buffer.real;

    std::string text;
    // A length within the bound size means the bytes already fetched are complete.
    if (buffer.length <= buffer.text.size()) {
        text.assign(buffer.text.data(), buffer.length);
    } else {
        text.resize(buffer.length);
        MYSQL_BIND whole{};
        unsigned long length = 0;
        whole.buffer_type = MYSQL_TYPE_STRING;
        whole.buffer = text.data();
        whole.buffer_length = text.size();
        whole.length = &length;
        // Reads only this column of the current row, from offset 0, into a buffer sized to the
        // full length.
        if (api.mysql_stmt_fetch_column(statement, &whole, column, 0) != 0) {
            raise_statement(api, statement);
        }
        // Keeps what the server wrote and never goes past the buffer.
        text.resize(std::min<std::size_t>(length, text.size()));
    }
    switch (buffer.kind) {
        case ColumnKind::decimal:
            if (exact_decimals) return text;
            return decimal_value(text);
        case ColumnKind::bytes:
            return Bytes{std::move(text)};
        default:
            return text;
    }
}

}  // namespace library_cleaner::mysql_detail
