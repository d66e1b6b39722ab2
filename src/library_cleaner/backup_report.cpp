#include "backup_report.h"

// Boost 1.74's JSON parser includes the old bind header, which otherwise prints a note.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <fstream>

namespace library_cleaner {

namespace {

using boost::property_tree::ptree;

// The parser keeps numbers as their text, so ids of any width stay exact.
Integer number(const ptree& tree, const char* key) {
    const std::optional<Integer> value = integer_from_decimal(tree.get<std::string>(key));
    if (!value) throw boost::property_tree::ptree_bad_data("not a whole number", key);
    return *value;
}

}  // namespace

std::optional<ReportContents> read_report(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    try {
        ptree report;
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

}  // namespace library_cleaner
