#include "backup_report.h"

// Boost 1.74's JSON parser includes the old bind header, which otherwise prints a note.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>

#include "regular_file_reader.h"

namespace library_cleaner {

namespace {

using boost::property_tree::ptree;

// A report nests five deep; the parser recurses once per level.
constexpr int kMostNesting = 16;

// The parser keeps numbers as their text, so ids of any width stay exact.
Integer number(const ptree& tree, const char* key) {
    const std::string text = tree.get<std::string>(key);
    const std::optional<Integer> value =
        text.size() <= kMostIntegerDigits + 1 ? integer_from_decimal(text) : std::nullopt;
    if (!value) throw boost::property_tree::ptree_bad_data("not a whole number", key);
    return *value;
}

// Whether no bracket of the JSON text lies deeper than kMostNesting, counted without recursion.
bool shallow(std::string_view json) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMostNesting) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<ReportContents> report_contents(const std::string& text) {
    if (!shallow(text)) return std::nullopt;
    try {
        ptree report;
        std::istringstream in(text);
        boost::property_tree::read_json(in, report);
        ReportContents contents;
        contents.orphan_count = number(report, "orphan_count");
        contents.scan.tracks_count = number(report, "tracks_count");
        for (const auto& [key, library] : report.get_child("libraries")) {
            LibraryResult& result = contents.scan.libraries.emplace_back();
            result.library_id = number(library, "library_id");
            result.library_name = library.get<std::string>("library_name");
            result.table_name = library.get<std::string>("table_name");
            for (const auto& [entry_key, entry] : library.get_child("entries")) {
                result.orphaned.push_back({result.library_id, result.library_name,
                                           number(entry, "row_id"), number(entry, "track_id"),
                                           entry.get<std::string>("filename")});
            }
            result.total_entries = Integer(result.orphaned.size());
        }
        return contents;
    } catch (const boost::property_tree::ptree_error&) {
        return std::nullopt;
    }
}

std::optional<ReportContents> read_report(const std::filesystem::path& file) {
    try {
        return report_contents(read_regular_file(file));
    } catch (const UnreadableFile&) {
        return std::nullopt;
    }
}

}  // namespace library_cleaner
