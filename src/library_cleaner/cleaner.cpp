#include "cleaner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>

#include "backup_record.h"
#include "json_text.h"
#include "scanner.h"
#include "sqlite_database.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace library_cleaner {

namespace fs = std::filesystem;

namespace {

// A folder named by an environment variable; empty when it is unset.
fs::path environment_path(const char* name) {
#ifdef _WIN32
    // The narrow environment is in the ANSI code page, which cannot hold every user's name.
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide.c_str());
    return value == nullptr ? fs::path() : fs::path(value);
#else
    const char* value = std::getenv(name);
    return value == nullptr ? fs::path() : fs::path(value);
#endif
}

fs::path home_directory() {
#ifdef _WIN32
    return environment_path("USERPROFILE");
#else
    std::string home = environment_path("HOME").native();
    if (home.empty()) {
        if (const passwd* entry = getpwuid(getuid());
            entry != nullptr && entry->pw_dir != nullptr) {
            home = entry->pw_dir;
        }
    }
    return fs::path(home);
#endif
}

struct LocalTime {
    std::tm fields{};
    long microseconds = 0;
    long utc_offset_seconds = 0;
};

LocalTime local_time(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto since_epoch = duration_cast<microseconds>(when.time_since_epoch());
    auto seconds_part = floor<seconds>(since_epoch);
    std::time_t seconds_value = static_cast<std::time_t>(seconds_part.count());
    LocalTime result;
    result.microseconds = static_cast<long>((since_epoch - seconds_part).count());
#ifdef _WIN32
    localtime_s(&result.fields, &seconds_value);
    // The local wall clock read as UTC, less the instant: mktime would apply the DST rule
    // of the wrong side of a change.
    std::tm wall = result.fields;
    result.utc_offset_seconds = static_cast<long>(_mkgmtime(&wall) - seconds_value);
#else
    localtime_r(&seconds_value, &result.fields);
    result.utc_offset_seconds = result.fields.tm_gmtoff;
#endif
    return result;
}

std::string format_time(const std::tm& fields, const char* pattern) {
    char buffer[64];
    std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &fields);
    return std::string(buffer, length);
}

std::string two_digits(long value) {
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string six_digits(long value) {
    std::string digits = std::to_string(value);
    return std::string(6 - digits.size(), '0') + digits;
}

class ReportWriter {
  public:
    explicit ReportWriter(std::string_view line_ending) : line_ending_(line_ending) {}

    void open(std::string_view key, char bracket) {
        start_member(key);
        out_ += bracket;
        ++depth_;
        first_ = true;
    }
    void close(char bracket) {
        --depth_;
        if (first_) {
            // Nothing was written inside: "[]".
            out_ += bracket;
        } else {
            out_ += line_ending_;
            indent();
            out_ += bracket;
        }
        first_ = false;
    }
    void number(std::string_view key, const Integer& value) {
        start_member(key);
        out_ += value.str();
    }
    void number(std::string_view key, std::size_t value) {
        start_member(key);
        out_ += std::to_string(value);
    }
    void string(std::string_view key, std::string_view value) {
        start_member(key);
        append_json_string(out_, value);
    }
    std::string take() { return std::move(out_); }

  private:
    void start_member(std::string_view key) {
        if (depth_ > 0) {
            if (!first_) out_ += ',';
            out_ += line_ending_;
            indent();
        }
        first_ = false;
        if (!key.empty()) {
            append_json_string(out_, key);
            out_ += ": ";
        }
    }
    void indent() { out_.append(2 * depth_, ' '); }

    std::string_view line_ending_;
    std::string out_;
    std::size_t depth_ = 0;
    bool first_ = true;
};

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

[[noreturn]] void raise_file_error(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Creates `path` and fails when it already exists, so no earlier file is ever replaced.
std::unique_ptr<std::FILE, FileCloser> create_new_file(const fs::path& path) {
    errno = 0;
#ifdef _WIN32
    // The Windows C runtime ignores fopen's "x"; only the exclusive open refuses a file.
    const int descriptor =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::unique_ptr<std::FILE, FileCloser> file(descriptor < 0 ? nullptr
                                                               : _fdopen(descriptor, "wb"));
    if (descriptor >= 0 && !file) _close(descriptor);
#else
    // Readable by its owner only from the moment it exists: the set holds the whole library.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::unique_ptr<std::FILE, FileCloser> file(descriptor < 0 ? nullptr
                                                               : ::fdopen(descriptor, "wb"));
    if (descriptor >= 0 && !file) ::close(descriptor);
#endif
    if (!file) raise_file_error("cannot create file", path, errno != 0 ? errno : EEXIST);
    return file;
}

// Flushes the file's data to the disk, so that it is there before any deletion.
bool sync_file(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return ::fsync(fileno(file)) == 0;
#endif
}

// Makes the folder's new entries durable; Windows keeps them with the files' own flush.
void sync_folder(const fs::path& folder) {
#ifndef _WIN32
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) raise_file_error("cannot open folder", folder, errno);
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    if (!synced) raise_file_error("cannot sync folder", folder, error);
#else
    (void)folder;
#endif
}

// Creates the folder with its missing parents. On POSIX each folder made here is its owner's
// alone (0700; the umask can only narrow it); folders that exist are left as they are. On
// Windows new folders take the access rules of the per-user folder they are made in.
void create_private_directories(const fs::path& folder) {
#ifdef _WIN32
    fs::create_directories(folder);
#else
    const fs::path absolute = fs::absolute(folder);
    fs::path path;
    for (const fs::path& part : absolute) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) == 0) continue;
        const int error = errno;
        if (error == EEXIST && fs::is_directory(path)) continue;
        throw fs::filesystem_error("cannot create directory", path,
                                   std::error_code(error, std::generic_category()));
    }
#endif
}

void write_new_file(const fs::path& path, std::string_view content) {
    auto file = create_new_file(path);
    errno = 0;
    const bool written =
        std::fwrite(content.data(), 1, content.size(), file.get()) == content.size() &&
        std::fflush(file.get()) == 0 && sync_file(file.get());
    int error = written ? 0 : errno;
    errno = 0;
    const bool closed = std::fclose(file.release()) == 0;
    if (!closed && written) error = errno;
    if (!written || !closed) {
        if (error == 0) error = EIO;
        // A cut-off report would only mislead; the file is ours, just created.
        std::error_code ignored;
        fs::remove(path, ignored);
        raise_file_error("cannot write file", path, error);
    }
}

std::string error_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

// "library_1 (MyISAM) and library_3 (Aria)": the tables that cannot roll back among those whose
// deletions had begun; empty when there are none.
std::string kept_deletions(const std::vector<Database::TableEngine>& without_rollback,
                           const std::vector<std::string>& started) {
    std::vector<std::string> kept;
    for (const Database::TableEngine& table : without_rollback) {
        if (std::find(started.begin(), started.end(), table.table) != started.end()) {
            kept.push_back(table.table + " (" + table.engine + ")");
        }
    }
    std::string text;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) text += i + 1 == kept.size() ? " and " : ", ";
        text += kept[i];
    }
    return text;
}

}  // namespace

fs::path default_backup_directory() {
    fs::path local = environment_path("LOCALAPPDATA");
    fs::path root = local.empty() ? home_directory() : local;
    return root / "Sonavelt Library Cleaner" / "backups";
}

std::string _timestamp(std::chrono::system_clock::time_point when) {
    LocalTime time = local_time(when);
    return format_time(time.fields, "%Y%m%d-%H%M%S-") + six_digits(time.microseconds);
}

std::string iso_local_time(std::chrono::system_clock::time_point when) {
    LocalTime time = local_time(when);
    std::string text = format_time(time.fields, "%Y-%m-%dT%H:%M:%S");
    if (time.microseconds != 0) text += "." + six_digits(time.microseconds);
    long offset = time.utc_offset_seconds;
    text += offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    return text + two_digits(offset / 3600) + ":" + two_digits(offset / 60 % 60);
}

std::string_view native_line_ending() {
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

std::string report_text(const ScanResult& scan, std::string_view created_at,
                        std::string_view line_ending) {
    ReportWriter writer(line_ending);
    writer.open("", '{');
    writer.string("created_at", created_at);
    writer.number("tracks_count", scan.tracks_count);
    writer.number("library_count", scan.library_count());
    writer.number("orphan_count", scan.orphan_count());
    writer.open("libraries", '[');
    for (const LibraryResult& library : scan.libraries) {
        if (library.orphaned.empty()) continue;
        writer.open("", '{');
        writer.number("library_id", library.library_id);
        writer.string("library_name", library.library_name);
        writer.string("table_name", library.table_name);
        writer.open("entries", '[');
        for (const OrphanedTrack& entry : library.orphaned) {
            writer.open("", '{');
            writer.number("library_id", entry.library_id);
            writer.string("library_name", entry.library_name);
            writer.number("row_id", entry.row_id);
            writer.number("track_id", entry.track_id);
            writer.string("filename", entry.filename);
            writer.close('}');
        }
        writer.close(']');
        writer.close('}');
    }
    writer.close(']');
    writer.close('}');
    return writer.take();
}

std::vector<fs::path> create_backup(Database& database, const ScanResult& scan,
                                    const fs::path& folder) {
    return create_backup(database, scan, folder, _timestamp());
}

std::vector<fs::path> create_backup(Database& database, const ScanResult& scan,
                                    const fs::path& folder, std::string_view stamp,
                                    const ProgressCallback& progress) {
    create_private_directories(folder);
    std::vector<fs::path> files;
    if (progress) progress({ProgressPhase::copy, 0, 1});
    if (auto* sqlite = dynamic_cast<SQLiteDatabase*>(&database)) {
        fs::path copy = folder / ("tracks-before-cleanup-" + std::string(stamp) + ".db");
        create_new_file(copy);
        sqlite->backup_to(copy);
        files.push_back(std::move(copy));
    }
    if (progress) progress({ProgressPhase::report, 0, 1});
    fs::path report = folder / ("orphaned-entries-" + std::string(stamp) + ".json");
    write_new_file(report, report_text(scan, iso_local_time(std::chrono::system_clock::now()),
                                       native_line_ending()));
    files.push_back(std::move(report));
    // Every column of the rows about to go, which the report and, for MySQL, nothing else holds.
    const DeletedRows rows = database.deleted_rows(scan);
    fs::path restore = folder / ("deleted-rows-" + std::string(stamp) + ".sql");
    write_new_file(restore, database.restore_script(rows));
    files.push_back(std::move(restore));
    // The same rows typed, with the database they came from: what the program puts back from.
    fs::path record = backup_record_path(folder, stamp);
    write_new_file(record, backup_record_text(database.origin(), scan, rows));
    files.push_back(std::move(record));
    sync_folder(folder);
    return files;
}

// Deletions go to the connection in parts of at most this many entries, so that progress moves
// within a large library too; a part fits one batch of a bulk-executing connection.
constexpr std::size_t kDeletionPart = 4000;

CleanupResult clean_orphaned_entries(Database& database,
                                     const std::optional<fs::path>& backup_folder,
                                     const ProgressCallback& progress) {
    CleanupResult result{scan_libraries(database, progress), 0, {}};
    if (result.scan.orphan_count() == 0) return result;
    const fs::path folder = backup_folder.value_or(default_backup_directory());
    // A relative folder would put the backup set wherever the program happens to run.
    if (!folder.is_absolute()) {
        const std::u8string shown = folder.u8string();
        throw DatabaseError("The backup folder is not an absolute path: \"" +
                            std::string(shown.begin(), shown.end()) +
                            "\". Set LOCALAPPDATA or the home folder to an absolute path.");
    }
    // Known before anything is deleted, so that a failure can say truly what it left behind.
    std::vector<std::string> tables;
    for (const LibraryResult& library : result.scan.libraries) {
        if (!library.orphaned.empty()) tables.push_back(library.table_name);
    }
    const std::vector<Database::TableEngine> without_rollback =
        database.tables_without_rollback(tables);
    result.backup_files = create_backup(database, result.scan, folder, _timestamp(), progress);

    std::exception_ptr failure;
    std::vector<std::string> started;
    try {
        const std::string marker(database.placeholder());
        const std::size_t total = result.scan.orphan_count();
        std::size_t done = 0;
        if (progress) progress({ProgressPhase::deletions, 0, total});
        for (const LibraryResult& library : result.scan.libraries) {
            if (library.orphaned.empty()) continue;
            const std::string sql =
                "DELETE FROM " + database.quote(library.table_name) + " WHERE id=" + marker +
                " AND track_id=" + marker +
                " AND NOT EXISTS (SELECT 1 FROM tracks2 WHERE track_id=" + marker + ")";
            const std::vector<OrphanedTrack>& entries = library.orphaned;
            started.push_back(library.table_name);
            for (std::size_t begin = 0; begin < entries.size(); begin += kDeletionPart) {
                const std::size_t end = std::min(entries.size(), begin + kDeletionPart);
                std::vector<Params> rows;
                rows.reserve(end - begin);
                for (std::size_t i = begin; i < end; ++i) {
                    rows.push_back({entries[i].row_id, entries[i].track_id, entries[i].track_id});
                }
                result.deleted += database.execute_many(sql, rows);
                done += end - begin;
                if (progress) progress({ProgressPhase::deletions, done, total});
            }
        }
        if (progress) progress({ProgressPhase::commit, 0, 1});
        database.commit();
        return result;
    } catch (...) {
        failure = std::current_exception();
    }
    database.rollback();
    const std::string kept = kept_deletions(without_rollback, started);
    if (kept.empty()) {
        throw DatabaseError("Cleanup was rolled back: " + error_text(failure), failure);
    }
    const auto script =
        std::find_if(result.backup_files.begin(), result.backup_files.end(),
                     [](const fs::path& file) { return file.extension() == ".sql"; });
    const std::u8string shown = script->u8string();
    throw DatabaseError("Cleanup failed: " + error_text(failure) +
                            ". It was rolled back except in " + kept +
                            ", whose storage engine cannot undo changes: the entries deleted there "
                            "before the failure stay deleted. The backup set holds them; \"" +
                            std::string(shown.begin(), shown.end()) + "\" puts them back.",
                        failure);
}

}  // namespace library_cleaner
