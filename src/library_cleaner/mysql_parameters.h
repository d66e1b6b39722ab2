#pragma once

#include <mysql.h>

#include <cstddef>
#include <string>
#include <vector>

#include "models.h"

namespace library_cleaner::mysql_detail {

// The buffers behind one bound parameter; they must live until the statement has run.
struct ParameterBuffer {
    long long signed_value = 0;
    unsigned long long unsigned_value = 0;
    double real = 0;
    std::string decimal;
};

void bind_parameter(const Value& value, ParameterBuffer& buffer, MYSQL_BIND& bind);

// Bulk execution reads each parameter from arrays over the rows of a batch: fixed-size values
// side by side, texts as pointers with their lengths, and an indicator per row for null.
struct ParameterArray {
    std::vector<long long> signed_values;
    std::vector<unsigned long long> unsigned_values;
    std::vector<double> reals;
    std::vector<std::string> decimals;
    std::vector<const char*> pointers;
    std::vector<unsigned long> lengths;
    std::vector<char> indicators;
};

// Fills the arrays of one parameter over rows [begin, end). Returns false when the column mixes
// kinds of values (say a number in one row and a text in the next), which one array cannot carry.
bool bind_parameter_array(const std::vector<Params>& rows, std::size_t begin, std::size_t end,
                          std::size_t column, ParameterArray& array, MYSQL_BIND& bind);

// A batch ends after `max_rows` rows or once it holds about `max_bytes` bytes.
std::size_t batch_end(const std::vector<Params>& rows, std::size_t begin, std::size_t max_rows,
                      std::size_t max_bytes);

}  // namespace library_cleaner::mysql_detail
