#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "models.h"

namespace library_cleaner {

// The orphaned entries that a backup set's JSON report lists, library by library, with the
// count the report gives; nothing for a file that is no such report.
struct ReportContents {
    Integer orphan_count = 0;
    ScanResult scan;
};
std::optional<ReportContents> report_contents(const std::string& text);
// The report in `file`, read only when it is a regular file itself.
std::optional<ReportContents> read_report(const std::filesystem::path& file);

}  // namespace library_cleaner
