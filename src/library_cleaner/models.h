#pragma once

#include <boost/multiprecision/cpp_int.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace library_cleaner {

// Ids and counts have no fixed width: MySQL stores BIGINT UNSIGNED and DECIMAL(30,0) ids.
using Integer = boost::multiprecision::cpp_int;

struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
};

// One column value of a result row, or one bound parameter.
using Value = std::variant<std::monostate, Integer, double, std::string, Bytes>;
using Row = std::vector<Value>;
using Params = std::vector<Value>;

// A stored value that had to be a whole number and was not.
class IntegerConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads optionally signed decimal digits, leading zeros included ("010" is ten).
// Returns nothing for any other text.
std::optional<Integer> integer_from_decimal(std::string_view text);

// More digits than any stored whole number has (MySQL's DECIMAL holds 65): a file with a longer
// one was changed, and is refused before the conversion, whose time grows with the square.
constexpr std::size_t kMostIntegerDigits = 80;

// Appends the decimal digits of `value`; one that fits 64 bits takes the quick machine form.
void append_decimal(std::string& out, const Integer& value);

// Takes a stored value as a whole number; an integral real such as 3.0 counts.
// `what` names the value's purpose in the error message.
Integer to_integer(const Value& value, std::string_view what);

// Like to_integer, but refuses digits stored as text: an id that goes back to the engine as a bound
// number must be stored as a number, since a column without a type never finds '5' by 5.
Integer to_stored_integer(const Value& value, std::string_view what);

// A readable text form of any value, used for names that are not stored as text.
std::string value_text(const Value& value);

// Removes every Unicode white-space character at both ends of UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);

struct OrphanedTrack {
    Integer library_id;
    std::string library_name;
    Integer row_id;
    Integer track_id;
    std::string filename;

    bool operator==(const OrphanedTrack&) const = default;
};

struct LibraryResult {
    Integer library_id;
    std::string library_name;
    std::string table_name;
    Integer total_entries = 0;
    std::vector<OrphanedTrack> orphaned;

    bool operator==(const LibraryResult&) const = default;
};

struct ScanResult {
    Integer tracks_count;
    std::vector<LibraryResult> libraries;

    std::size_t library_count() const { return libraries.size(); }
    std::size_t orphan_count() const;

    bool operator==(const ScanResult&) const = default;
};

}  // namespace library_cleaner
