/*
 * Lists the backup sets in a folder and manages the stamps that name their files. list_backup_sets
 * collects stamps from report and record file names and summarises each set from its record's
 * head. When there is no record, or it cannot be read, it falls back to the report; a file that
 * cannot be read goes to `skipped` rather than failing the list. claim_backup_stamp creates the
 * unfinished mark, and list_backup_sets reads that mark's presence as "not committed". valid_stamp
 * checks every stamp before it is used to form a file name.
 */
#include "backup_sets.h"

#include <algorithm>
#include <functional>
#include <set>

#include "backup_record.h"
#include "backup_report.h"
#include "backup_set_files.h"
#include "private_files.h"
#include "regular_file_reader.h"

namespace library_cleaner {

namespace fs = std::filesystem;

namespace {

// Only a report or a record makes a stamp a set: a copy or mark lying alone is never listed.
constexpr std::string_view kReportPrefix = "orphaned-entries-";
constexpr std::string_view kReportSuffix = ".json";
constexpr std::string_view kRecordPrefix = "deleted-rows-";
constexpr std::string_view kRecordSuffix = ".rows";
// The head of a record is read in parts of this size until it is whole.
constexpr std::size_t kHeadPart = 4096;

// The name as UTF-8 bytes, so the ASCII prefixes and suffixes compare the same on every platform.
std::string file_name(const fs::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

std::optional<std::string> stamp_of(std::string_view name, std::string_view prefix,
                                    std::string_view suffix) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    const std::string_view stamp =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // The stamp must be exactly 22 characters, so a name with a longer or shorter middle is
    // rejected here.
    if (!valid_stamp(stamp)) return std::nullopt;
    return std::string(stamp);
}

// The head of the set's record, read only as far as it goes. Throws UnreadableFile.
BackupRecord record_head(const fs::path& file) {
    RegularFileReader in(file);
    std::string prefix;
    // Each round adds twice the previous part: the buffer grows to 4096, then 12288, then 28672
    // bytes, and so on, until the head parses.
    for (std::size_t part = kHeadPart;; part *= 2) {
        const std::size_t start = prefix.size();
        prefix.resize(start + part);
        std::size_t filled = 0;
        // A read may return less than asked; only a zero return means the end of the file.
        while (filled < part) {
            const std::size_t read = in.read(prefix.data() + start + filled, part - filled);
            if (read == 0) break;
            filled += read;
        }
        prefix.resize(start + filled);
        // No value means the head runs past what has been read so far, so another round is needed.
        if (std::optional<BackupRecord> head = read_backup_record_head(prefix, in.size())) {
            return std::move(*head);
        }
        // Shorter than it was when opened.
        if (filled < part) throw UnreadableFile(UnreadReason::changed);
    }
}

// What a report of a set without a record says: the number of entries and the libraries.
// Throws UnreadableFile.
BackupSetSummary report_summary(const fs::path& file) {
    const std::optional<ReportContents> report = report_contents(read_regular_file(file));
    // Content that does not parse as a report counts as a file this program did not write.
    if (!report) throw UnreadableFile(UnreadReason::not_written_here);
    BackupSetSummary summary;
    summary.entries = report->orphan_count;
    for (const LibraryResult& library : report->scan.libraries) {
        summary.libraries.push_back(trim_unicode_whitespace(library.library_name));
    }
    return summary;
}

// Whether anything at all has the name, a dangling link too.
bool named(const fs::path& file) {
    std::error_code error;
    // symlink_status does not follow links, so a link at the name counts even when its target is
    // gone.
    return fs::symlink_status(file, error).type() != fs::file_type::not_found;
}

}  // namespace

bool DatabaseOrigin::same_database(const DatabaseOrigin& other) const {
    return engine == other.engine && identity == other.identity;
}

fs::path unfinished_cleanup_path(const fs::path& folder, std::string_view stamp) {
    return folder / ("unfinished-cleanup-" + std::string(stamp) + ".txt");
}

std::vector<fs::path> files_with_stamp(const fs::path& folder, std::string_view stamp) {
    // "-stamp." matches every prefix and suffix form, including file names outside the known set
    // files.
    const std::string part = "-" + std::string(stamp) + ".";
    std::vector<fs::path> files;
    std::error_code error;
    // A folder that cannot be opened or stepped through ends the list quietly with what was found
    // so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::u8string name = it->path().filename().u8string();
        if (std::string(name.begin(), name.end()).find(part) != std::string::npos) {
            files.push_back(it->path());
        }
    }
    return files;
}

bool claim_backup_stamp(const fs::path& folder, std::string_view stamp) {
    // Any file bearing the stamp refuses it, whatever kind of file it is.
    if (!files_with_stamp(folder, stamp).empty()) return false;
    write_new_file(unfinished_cleanup_path(folder, stamp),
                   "The cleanup that wrote this backup set has not committed.\n");
    return true;
}

std::string_view skipped_reason_key(UnreadReason reason) {
    switch (reason) {
        case UnreadReason::not_a_file:
            return "skip_not_file";
        case UnreadReason::cannot_read:
            return "skip_unreadable";
        case UnreadReason::not_written_here:
            return "skip_foreign";
        case UnreadReason::changed:
            break;
    }
    // `changed`, and any value outside the enumerators, maps to skip_changed.
    return "skip_changed";
}

bool valid_stamp(std::string_view stamp) {
    static constexpr std::string_view kForm = "dddddddd-dddddd-dddddd";
    if (stamp.size() != kForm.size()) return false;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        // A position marked 'd' needs an ASCII digit; every other position needs a hyphen.
        if (kForm[i] == 'd' ? !digit : stamp[i] != '-') return false;
    }
    return true;
}

std::vector<BackupSetSummary> list_backup_sets(const fs::path& folder,
                                               std::vector<SkippedBackupFile>* skipped) {
    std::error_code error;
    // Anything other than a reachable directory gives the empty list.
    if (!fs::is_directory(folder, error)) return {};
    // Stamps are fixed-width digits, so descending text order puts the newest first; a report and
    // a record sharing a stamp make one entry.
    std::set<std::string, std::greater<>> stamps;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = file_name(entry.path());
        if (auto stamp = stamp_of(name, kReportPrefix, kReportSuffix)) stamps.insert(*stamp);
        if (auto stamp = stamp_of(name, kRecordPrefix, kRecordSuffix)) stamps.insert(*stamp);
    }
    std::vector<BackupSetSummary> sets;
    const auto skip = [&](const fs::path& file, const UnreadableFile& error) {
        if (skipped) skipped->push_back({file, error.reason()});
    };
    for (const std::string& stamp : stamps) {
        std::optional<BackupSetSummary> summary;
        const fs::path record = backup_record_path(folder, stamp);
        // The record is tried first because only it carries the database's origin.
        if (named(record)) {
            try {
                BackupRecord head = record_head(record);
                summary.emplace();
                summary->entries = head.entries;
                summary->libraries = std::move(head.libraries);
                summary->origin = std::move(head.origin);
            } catch (const UnreadableFile& error) {
                skip(record, error);
            }
        }
        // Written before the record, or with one that cannot be read: no origin is known.
        const fs::path report =
            folder / (std::string(kReportPrefix) + stamp + std::string(kReportSuffix));
        if (!summary && named(report)) {
            try {
                summary = report_summary(report);
            } catch (const UnreadableFile& error) {
                skip(report, error);
            }
        }
        if (!summary) continue;
        summary->stamp = stamp;
        summary->folder = folder;
        // A mark whose status cannot be read has unknown status, which std::filesystem::exists
        // treats as absent, so the set is listed as committed.
        summary->committed =
            !fs::exists(fs::symlink_status(unfinished_cleanup_path(folder, stamp), error));
        // Counts only the set files that are regular files.
        summary->size = backup_set_size(folder, stamp);
        sets.push_back(std::move(*summary));
    }
    return sets;
}

}  // namespace library_cleaner
