/*
 * Turns the scan's values into MySQL C API bindings: one value at a time through bind_parameter
 * into a caller-held ParameterBuffer, or one column of a batch of rows through
 * bind_parameter_array into a ParameterArray's per-row arrays with null indicators. batch_end
 * decides where each such batch ends, by row count and an estimate of bytes. A bind only points
 * into the buffers, the arrays and the rows' own strings, so all of them must stay alive and
 * unchanged until the statement has run. Each integer takes a signed or unsigned 64-bit slot, or
 * exact decimal text when neither holds it.
 */
#include "mysql_parameters.h"

#include <limits>

namespace library_cleaner::mysql_detail {

namespace {

// Integers take the narrowest array type that holds every value of the column exactly.
enum class IntegerWidth { signed_64, unsigned_64, decimal };

// Non-integer cells, nulls among them, are skipped. Any value outside both 64-bit ranges forces
// decimal. So does a column that needs unsigned above the signed maximum but also holds a
// negative: -1 and 2^63 together fit neither 64-bit type.
IntegerWidth integer_width(const std::vector<Params>& rows, std::size_t begin, std::size_t end,
                           std::size_t column) {
    bool negative = false;
    bool beyond_signed = false;
    for (std::size_t row = begin; row < end; ++row) {
        const auto* integer = std::get_if<Integer>(&rows[row][column]);
        if (integer == nullptr) continue;
        if (*integer < std::numeric_limits<long long>::min() ||
            *integer > std::numeric_limits<unsigned long long>::max()) {
            return IntegerWidth::decimal;
        }
        negative = negative || *integer < 0;
        beyond_signed = beyond_signed || *integer > std::numeric_limits<long long>::max();
    }
    if (!beyond_signed) return IntegerWidth::signed_64;
    return negative ? IntegerWidth::decimal : IntegerWidth::unsigned_64;
}

void add_text(ParameterArray& array, const char* data, std::size_t size) {
    // The pointer is not copied: it must stay valid until the statement has run.
    array.pointers.push_back(data);
    array.lengths.push_back(static_cast<unsigned long>(size));
}

enum class ArrayKind { null, integer, real, text, bytes };

ArrayKind array_kind(const Value& value) {
    if (std::holds_alternative<Integer>(value)) return ArrayKind::integer;
    if (std::holds_alternative<double>(value)) return ArrayKind::real;
    if (std::holds_alternative<std::string>(value)) return ArrayKind::text;
    if (std::holds_alternative<Bytes>(value)) return ArrayKind::bytes;
    // Anything else, std::monostate included, counts as null.
    return ArrayKind::null;
}

}  // namespace

void bind_parameter(const Value& value, ParameterBuffer& buffer, MYSQL_BIND& bind) {
    if (std::holds_alternative<std::monostate>(value)) {
        bind.buffer_type = MYSQL_TYPE_NULL;
    } else if (const auto* integer = std::get_if<Integer>(&value)) {
        // An unsigned bind is used only above the signed maximum. Example: 2^63 goes as unsigned,
        // while -2^63-1 and 2^64 fall through to decimal text.
        if (*integer >= std::numeric_limits<long long>::min() &&
            *integer <= std::numeric_limits<long long>::max()) {
            buffer.signed_value = integer->convert_to<long long>();
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &buffer.signed_value;
        } else if (*integer > 0 && *integer <= std::numeric_limits<unsigned long long>::max()) {
            buffer.unsigned_value = integer->convert_to<unsigned long long>();
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &buffer.unsigned_value;
            bind.is_unsigned = 1;
        } else {
            // Sent as an exact decimal: as text the server would compare it as a real number.
            buffer.decimal = integer->str();
            bind.buffer_type = MYSQL_TYPE_NEWDECIMAL;
            // Points into the caller's buffer, so that buffer must outlive the execution.
            bind.buffer = buffer.decimal.data();
            bind.buffer_length = buffer.decimal.size();
        }
    } else if (const auto* real = std::get_if<double>(&value)) {
        buffer.real = *real;
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &buffer.real;
    } else {
        const std::string& data = std::holds_alternative<std::string>(value)
                                      ? std::get<std::string>(value)
                                      : std::get<Bytes>(value).data;
        // Blobs reach the server as bytes, strings in the connection's utf8mb4.
        bind.buffer_type =
            std::holds_alternative<std::string>(value) ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
        // The client only reads parameter buffers.
        bind.buffer = const_cast<char*>(data.data());
        // The bind points straight into `value`, which must therefore outlive the execution.
        bind.buffer_length = data.size();
    }
}

bool bind_parameter_array(const std::vector<Params>& rows, std::size_t begin, std::size_t end,
                          std::size_t column, ParameterArray& array, MYSQL_BIND& bind) {
    // Nulls take no part in choosing the kind. A column of nulls only stays null, and a second
    // non-null kind makes the call return false.
    ArrayKind kind = ArrayKind::null;
    for (std::size_t row = begin; row < end; ++row) {
        const ArrayKind found = array_kind(rows[row][column]);
        if (found == ArrayKind::null || found == kind) continue;
        if (kind != ArrayKind::null) return false;
        kind = found;
    }
    const std::size_t count = end - begin;
    const IntegerWidth width = kind == ArrayKind::integer ? integer_width(rows, begin, end, column)
                                                          : IntegerWidth::signed_64;
    if (width == IntegerWidth::decimal) {
        // Built in full first, so that the pointers taken below stay valid.
        array.decimals.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (const auto* integer = std::get_if<Integer>(&rows[begin + i][column])) {
                array.decimals[i] = integer->str();
            }
        }
    }
    // Every array keeps one slot per row, so null rows still push a placeholder (zero, 0.0 or an
    // empty text) that the NULL indicator makes the server ignore.
    array.indicators.assign(count, STMT_INDICATOR_NONE);
    const Integer zero;
    for (std::size_t i = 0; i < count; ++i) {
        const Value& value = rows[begin + i][column];
        const bool null = std::holds_alternative<std::monostate>(value);
        if (null) array.indicators[i] = STMT_INDICATOR_NULL;
        switch (kind) {
            case ArrayKind::null:
                break;
            case ArrayKind::integer: {
                const Integer& integer = null ? zero : std::get<Integer>(value);
                if (width == IntegerWidth::signed_64) {
                    array.signed_values.push_back(integer.convert_to<long long>());
                } else if (width == IntegerWidth::unsigned_64) {
                    array.unsigned_values.push_back(integer.convert_to<unsigned long long>());
                } else {
                    add_text(array, array.decimals[i].data(), array.decimals[i].size());
                }
                break;
            }
            case ArrayKind::real:
                array.reals.push_back(null ? 0.0 : std::get<double>(value));
                break;
            case ArrayKind::text:
            case ArrayKind::bytes: {
                const std::string* data = null                      ? nullptr
                                          : kind == ArrayKind::text ? &std::get<std::string>(value)
                                                                    : &std::get<Bytes>(value).data;
                add_text(array, data == nullptr ? "" : data->data(),
                         data == nullptr ? 0 : data->size());
                break;
            }
        }
    }

    // The indicator array is attached for every kind, the all-null case included.
    bind.u.indicator = array.indicators.data();
    switch (kind) {
        case ArrayKind::null:
            bind.buffer_type = MYSQL_TYPE_NULL;
            return true;
        case ArrayKind::real:
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = array.reals.data();
            return true;
        case ArrayKind::integer:
            if (width == IntegerWidth::signed_64) {
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = array.signed_values.data();
                return true;
            }
            if (width == IntegerWidth::unsigned_64) {
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = array.unsigned_values.data();
                bind.is_unsigned = 1;
                return true;
            }
            // Exact decimals, as for single rows.
            bind.buffer_type = MYSQL_TYPE_NEWDECIMAL;
            break;
        case ArrayKind::text:
            bind.buffer_type = MYSQL_TYPE_STRING;
            break;
        case ArrayKind::bytes:
            bind.buffer_type = MYSQL_TYPE_BLOB;
            break;
    }
    // Decimal, text and blob columns are bound as an array of pointers with a matching array of
    // lengths, filled above by add_text.
    bind.buffer = array.pointers.data();
    bind.length = array.lengths.data();
    return true;
}

std::size_t batch_end(const std::vector<Params>& rows, std::size_t begin, std::size_t max_rows,
                      std::size_t max_bytes) {
    std::size_t bytes = 0;
    std::size_t end = begin;
    // The byte check comes before a row is added, so a batch may pass `max_bytes` by one row, and
    // it holds at least one row whenever `begin` is in range and both limits are above zero.
    // Example: max_bytes 100 and rows of one 50-byte text give 59, then 118, so the batch ends
    // after two rows.
    while (end < rows.size() && end - begin < max_rows && bytes < max_bytes) {
        for (const Value& value : rows[end]) {
            // A length or indicator byte and at most a 65-digit decimal for anything not text.
            if (const auto* text = std::get_if<std::string>(&value)) {
                bytes += text->size() + 9;
            } else if (const auto* bytes_value = std::get_if<Bytes>(&value)) {
                bytes += bytes_value->data.size() + 9;
            } else {
                bytes += 80;
            }
        }
        ++end;
    }
    return end;
}

}  // namespace library_cleaner::mysql_detail
