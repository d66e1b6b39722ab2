/*
 * Renders a report or a backup record into a StringSink so that a test can compare whole texts.
 * The record is written one table at a time, first the table with its row count, then each of its
 * rows, and finish ends it.
 */
#include "support/backup_texts.h"

#include "library_cleaner/backup_record.h"
#include "library_cleaner/report.h"

namespace test_support {

using namespace library_cleaner;

std::string report_text(const ScanResult& scan, std::string_view created_at,
                        std::string_view line_ending) {
    StringSink sink;
    write_report(sink, scan, created_at, line_ending);
    return sink.text;
}

std::string backup_record_text(const DatabaseOrigin& origin, const ScanResult& scan,
                               const DeletedRows& rows) {
    StringSink sink;
    BackupRecordWriter writer(sink, origin, scan);
    for (const DeletedTable& table : rows) {
        writer.table(table, table.rows.size());
        for (const Row& row : table.rows) writer.row(row);
    }
    writer.finish();
    return sink.text;
}

}  // namespace test_support
