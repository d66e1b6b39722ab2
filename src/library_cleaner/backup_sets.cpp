#include "backup_sets.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

#include "backup_record.h"
#include "backup_report.h"
#include "backup_set_files.h"
#include "database.h"

namespace library_cleaner {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReportPrefix = "orphaned-entries-";
constexpr std::string_view kReportSuffix = ".json";
constexpr std::string_view kRecordPrefix = "deleted-rows-";
constexpr std::string_view kRecordSuffix = ".rows";
// The head of a record is read in parts of this size until it is whole.
constexpr std::size_t kHeadPart = 4096;

std::string file_name(const fs::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

std::optional<std::string> stamp_of(std::string_view name, std::string_view prefix,
                                    std::string_view suffix) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    const std::string_view stamp =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!valid_stamp(stamp)) return std::nullopt;
    return std::string(stamp);
}

// The head of the set's record, read only as far as it goes.
std::optional<BackupRecord> record_head(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string prefix;
    for (std::size_t part = kHeadPart;; part *= 2) {
        const std::size_t start = prefix.size();
        prefix.resize(start + part);
        in.read(prefix.data() + start, static_cast<std::streamsize>(part));
        prefix.resize(start + static_cast<std::size_t>(in.gcount()));
        try {
            if (std::optional<BackupRecord> head = read_backup_record_head(prefix)) return head;
        } catch (const DatabaseError&) {
            return std::nullopt;
        }
        if (!in) return std::nullopt;
    }
}

// What a report of a set without a record says: the number of entries and the libraries.
std::optional<BackupSetSummary> report_summary(const fs::path& file) {
    std::optional<ReportContents> report = read_report(file);
    if (!report) return std::nullopt;
    BackupSetSummary summary;
    summary.entries = report->orphan_count;
    for (const LibraryResult& library : report->scan.libraries) {
        summary.libraries.push_back(trim_unicode_whitespace(library.library_name));
    }
    return summary;
}

}  // namespace

bool DatabaseOrigin::same_database(const DatabaseOrigin& other) const {
    return engine == other.engine && identity == other.identity;
}

bool valid_stamp(std::string_view stamp) {
    static constexpr std::string_view kForm = "dddddddd-dddddd-dddddd";
    if (stamp.size() != kForm.size()) return false;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        if (kForm[i] == 'd' ? !digit : stamp[i] != '-') return false;
    }
    return true;
}

std::vector<BackupSetSummary> list_backup_sets(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return {};
    std::set<std::string, std::greater<>> stamps;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = file_name(entry.path());
        if (auto stamp = stamp_of(name, kReportPrefix, kReportSuffix)) stamps.insert(*stamp);
        if (auto stamp = stamp_of(name, kRecordPrefix, kRecordSuffix)) stamps.insert(*stamp);
    }
    std::vector<BackupSetSummary> sets;
    for (const std::string& stamp : stamps) {
        std::optional<BackupSetSummary> summary;
        if (std::optional<BackupRecord> head = record_head(backup_record_path(folder, stamp))) {
            summary.emplace();
            summary->entries = head->entries;
            summary->libraries = std::move(head->libraries);
            summary->origin = std::move(head->origin);
        } else {
            // Written before the record, or with one that cannot be read: no origin is known.
            summary = report_summary(
                folder / (std::string(kReportPrefix) + stamp + std::string(kReportSuffix)));
        }
        if (!summary) continue;
        summary->stamp = stamp;
        summary->folder = folder;
        summary->size = backup_set_size(folder, stamp);
        sets.push_back(std::move(*summary));
    }
    return sets;
}

}  // namespace library_cleaner
