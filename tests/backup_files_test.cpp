/*
 * Compares the three backup files written for a fixed database against reference files kept with
 * the tests. The fixture's libraries hold awkward values, and some have more entries than a part
 * of four. The same files are written with parts of one, of four and of kBackupPartEntries
 * entries, so every part size must give the same bytes.
 */
#include <gtest/gtest.h>

#include "library_cleaner/backup_set.h"
#include "library_cleaner/report.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"
#include "support/sqlite_fixture.h"

namespace {

using namespace library_cleaner;
using test_support::run_sql;
namespace fs = std::filesystem;

// Several libraries, values of every kind, and libraries larger than a part of four entries.
void make_backup_fixture(const fs::path& file) {
    test_support::make_library_database(file);
    // library_4 holds a generated column, blobs, NULLs, control and nul bytes, and numbers at and
    // beyond the limits. library_5 has 14 rows, parted into 4 + 4 + 4 + 2, with rows 5 and 10
    // given track 2. library_6 has no key and repeated ids, and library_7 has one row.
    run_sql(file, R"sql(
        INSERT INTO libraries VALUES (4, '  Odd	values '), (5, 'Big'), (6, 'No key'), (7, 'Kept');
        CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT, score REAL,
                                art BLOB, note, twice INTEGER GENERATED ALWAYS AS (id * 2));
        INSERT INTO library_4 (id, track_id, fn, score, art, note) VALUES
            (1, 20, 'quote '' and "double" and \ back', 1.5, X'00FF10', NULL),
            (2, 21, 'cr' || char(13) || 'lf' || char(10) || 'tab' || char(9), -0.0, X'', 'x'),
            (3, 22, 'nul' || char(0) || 'byte', 1e308, NULL, 9223372036854775807),
            (4, 1, 'kept.mp3', 0.1, NULL, NULL),
            (5, 23, 'Лебедь 🎵 ü', 9e999, X'7F', -9223372036854775808),
            (6, 24, NULL, -9e999, NULL, 2.5),
            (7, 25, '', 1e-310, NULL, X'0d0a');
        CREATE TABLE library_5 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 14)
        INSERT INTO library_5 SELECT i, CASE WHEN i % 5 = 0 THEN 2 ELSE 100 + i END,
                                     'big-' || i || '.mp3' FROM n;
        CREATE TABLE library_6 (id, track_id, fn);
        INSERT INTO library_6 VALUES (1, 30, 'one'), (1, 31, 'twin'), (2, 3, 'kept'),
            (2, 32, 'beside a kept row'), (3, 33, 'a'), (3, 33, 'same key'), (3, 33, 'third'),
            (4, 34, 'four'), (5, 35, 'five'), (5, 36, 'five again'), (6, 37, 'six');
        CREATE TABLE library_7 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_7 VALUES (1, 1, 'kept');
    )sql");
}

// A fixed stamp and origin keep the written files equal to the references byte for byte.
constexpr std::string_view kCreatedAt = "2026-12-18T01:02:03.000004+01:00";
const DatabaseOrigin kOrigin{"sqlite", "/backups/tracks.db", "tracks.db"};

std::string reference(const char* name) {
    std::string text = test_support::read_file(fs::path(TEST_DATA_DIR) / name);
    return text;
}

// The files as the whole-text writers made them before the set was written as it is made, for
// the same rows; read in parts of one, of four and of all entries of a library.
TEST(BackupFiles, WrittenInPartsTheyHoldWhatTheWholeTextsHeld) {
    std::string report = reference("backup-files.json");
    // Only the report has each newline replaced by the platform's line ending. The restore and
    // record files are compared as stored, so they must come out the same on every platform.
    if (native_line_ending() != "\n") {
        std::string crlf;
        for (char c : report)
            crlf += c == '\n' ? std::string(native_line_ending()) : std::string(1, c);
        report = crlf;
    }
    for (const std::size_t part : {std::size_t{1}, std::size_t{4}, kBackupPartEntries}) {
        SCOPED_TRACE(part);
        test_support::TempDir dir;
        const fs::path file = dir / "tracks.db";
        make_backup_fixture(file);
        SQLiteDatabase database(file, false);
        DatabaseScope scope(database);
        // The scan and the writing run inside one write transaction, which the rollback ends
        // without committing.
        database.begin_write_transaction();
        const ScanResult scan = scan_libraries(database);
        const BackupFiles files{dir / "report.json", dir / "restore.sql", dir / "record.rows"};
        write_backup_files(database, scan, kOrigin, kCreatedAt, files, part);
        database.rollback();
        EXPECT_EQ(test_support::read_file(files.report), report);
        EXPECT_EQ(test_support::read_file(files.restore), reference("backup-files.sql"));
        EXPECT_EQ(test_support::read_file(files.record), reference("backup-files.rows"));
    }
}

}  // namespace
