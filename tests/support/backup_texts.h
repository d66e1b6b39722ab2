#pragma once

#include <string>
#include <string_view>

#include "library_cleaner/backup_sets.h"
#include "library_cleaner/deleted_rows.h"
#include "library_cleaner/models.h"
#include "library_cleaner/text_sink.h"

namespace test_support {

// Keeps all that is written to it.
class StringSink : public library_cleaner::TextSink {
  public:
    void write(std::string_view piece) override { text.append(piece); }
    std::string text;
};

// The report of `scan` as one text.
std::string report_text(const library_cleaner::ScanResult& scan, std::string_view created_at,
                        std::string_view line_ending);

// The record of `rows` as one text.
std::string backup_record_text(const library_cleaner::DatabaseOrigin& origin,
                               const library_cleaner::ScanResult& scan,
                               const library_cleaner::DeletedRows& rows);

}  // namespace test_support
