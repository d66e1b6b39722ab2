#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "models.h"
#include "text_sink.h"

namespace library_cleaner {

// Local time as "YYYYmmdd-HHMMSS-ffffff", the stamp both files of a backup set carry.
std::string _timestamp(
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// Local time in ISO 8601 with the UTC offset; no fraction when the microseconds are zero.
std::string iso_local_time(std::chrono::system_clock::time_point when);

// The platform's text line ending, used in the report.
std::string_view native_line_ending();

// Writes the report's exact text form into `sink` as it is made, a piece at a time.
void write_report(TextSink& sink, const ScanResult& scan, std::string_view created_at,
                  std::string_view line_ending);

}  // namespace library_cleaner
