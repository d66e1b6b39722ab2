/*
 * Runs one command line: picks the message language, parses the options, then runs scan, clean,
 * backups, restore or delete-set, and turns every exception into an exit status and a message.
 * Each command gets a Target, which settles the MySQL port and password once and opens a fresh
 * Database whenever asked: read-only for scans and origin lookups, writable for cleaning and
 * restoring. Clean, restore and delete-set need a terminal unless --yes is given, and they ask
 * before changing anything. They keep a summary of what they did, so that if standard output is
 * lost, standard error still reports it through OutputLost.
 */
#include "cli/program.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "cli/backup_list.h"
#include "cli/command_line.h"
#include "cli/confirmation.h"
#include "cli/console.h"
#include "cli/json_documents.h"
#include "cli/language.h"
#include "cli/password.h"
#include "cli/progress_line.h"
#include "cli/scan_table.h"
#include "library_cleaner/backup_set_files.h"
#include "library_cleaner/backup_sets.h"
#include "library_cleaner/cleaner.h"
#include "library_cleaner/failure_message.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/json_text.h"
#include "library_cleaner/mysql_database.h"
#include "library_cleaner/restore.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/size_text.h"
#include "library_cleaner/sqlite_database.h"

namespace library_cleaner::cli {

namespace {

namespace fs = std::filesystem;

// One bar share per phase up to commit; this count holds only while commit is the last
// ProgressPhase and phases are numbered from zero.
constexpr int kCleanupPhases = static_cast<int>(ProgressPhase::commit) + 1;
// A restore reports its own phase only.
constexpr int kRestorePhases = 1;

// Also the first word of the undo command printed after a cleanup, and of the version line.
constexpr std::string_view kProgram = "sonavelt-library-cleaner-cli";
// What --set takes for this database's newest set.
constexpr std::string_view kLatest = "latest";

// The user said No: nothing changed; exit status 2.
class Declined : public std::runtime_error {
  public:
    // The message is the catalogue's "cancelled" text in the session language. Since this derives
    // from std::runtime_error, run_program must catch it before std::exception to give status
    // kUsage without the "error:" prefix.
    explicit Declined(std::string_view language)
        : std::runtime_error(text(language, "cancelled")) {}
};

// Arguments arrive as UTF-8, and going through u8string makes the path decode them as UTF-8
// whatever the platform's narrow encoding is.
fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Taken by value because make_preferred changes the path, turning separators into the platform's
// own, for example backslashes on Windows.
std::string utf8_of(fs::path path) {
    const std::u8string text = path.make_preferred().u8string();
    return std::string(text.begin(), text.end());
}

Integer port_number(std::string_view typed, std::string_view language) {
    const std::optional<Integer> port = integer_from_decimal(typed);
    // A leading sign is refused even when the value is in range, so "+3306" fails, as do "0",
    // "65536" and text that is no number.
    if (!port || *port < 1 || *port > 65535 || typed.starts_with('+') || typed.starts_with('-')) {
        throw UsageError(text(language, "port_range"));
    }
    return *port;
}

// The database the options name; the MySQL password is settled once, before the first
// connection, so that its prompt comes before any progress.
class Target {
  public:
    // For SQLite the constructor returns at once; port_ and password_ are read only on the MySQL
    // branch of open. The password is settled here, before any ProgressLine exists, so its prompt
    // is never drawn over.
    Target(const Options& options, const std::string& language) : options_(options) {
        if (!options.mysql) return;
        port_ = port_number(options.mysql->port, language);
        password_ = mysql_password(
            *options.mysql, environment_variable("SONAVELT_MYSQL_PASSWORD"),
            [&]() -> std::optional<std::string> {
                // With no terminal on standard input nothing is asked, and mysql_password then
                // gives an empty password.
                if (!input_is_terminal()) return std::nullopt;
                return read_secret_line(text(language, "password",
                                             {{"user", printable(options.mysql->user)},
                                              {"host", printable(options.mysql->host)}}));
            });
    }

    // Each call opens a new connection, which the caller holds for one step only. read_only
    // reaches only SQLite; the MySQL connection is opened the same way either way.
    std::unique_ptr<Database> open(bool read_only) const {
        if (options_.sqlite_file) {
            return std::make_unique<SQLiteDatabase>(path_from_utf8(*options_.sqlite_file),
                                                    read_only);
        }
        const MySQLConnection& mysql = *options_.mysql;
        return std::make_unique<MySQLDatabase>(mysql.host, port_, mysql.database, mysql.user,
                                               password_);
    }

  private:
    // A reference, so a Target must not outlive the Options it was built from; run_command keeps
    // both within one call.
    const Options& options_;
    Integer port_;
    std::string password_;
};

void standard_output(std::string_view text) {
    write(Stream::out, text);
}

// The bar is drawn only when --json is off and standard error is a terminal, so redirected or
// scripted runs get no carriage-return redraws.
bool shows_progress(const Options& options) {
    return !options.json && is_terminal(Stream::error);
}

fs::path backup_folder(const Options& options) {
    // A folder given on the command line is taken from the current folder, as shells do.
    if (options.backup_folder) return fs::absolute(path_from_utf8(*options.backup_folder));
    return default_backup_directory();
}

// Scans over a read-only connection with a single-phase bar. The ProgressLine is declared first,
// so it is destroyed last and the bar is wiped after the database scope has closed.
ScanResult scan(const Target& target, const Options& options) {
    ProgressLine progress(shows_progress(options), 1);
    const std::unique_ptr<Database> database = target.open(true);
    const DatabaseScope scope(*database);
    return scan_libraries(*scope, progress.callback());
}

// Writes the JSON document with --json, else the table, which lists orphaned entries per library
// when options.entries is set.
void run_scan(const Target& target, const Options& options, const std::string& language) {
    const ScanResult result = scan(target, options);
    if (options.json) {
        write_scan_json(result, standard_output);
    } else {
        write(Stream::out, scan_table(result, language, options.entries));
    }
}

// Commands that change things need a terminal to ask on, unless --yes skips every question. The
// check comes before any database is opened.
void refuse_without_terminal(const Options& options, const std::string& language) {
    if (options.yes || input_is_terminal()) return;
    throw UsageError(
        text(language, "needs_terminal", {{"command", command_name(options.command)}}));
}

// A word as a shell takes it: quoted when it holds anything but the characters of plain names.
std::string shell_word(std::string_view word) {
    // Plain means non-empty and made only of these characters. An empty word is never plain, so it
    // is written as quotes and survives as an argument of its own.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_@%+=:,./-\\") == std::string_view::npos;
#ifdef _WIN32
    if (plain) return std::string(word);
    // PowerShell and cmd both take a double-quoted word; a name holds no double quote there.
    return "\"" + std::string(word) + "\"";
#else
    // The backslash is in the plain set for Windows paths, but a POSIX shell would consume it, so
    // here such a word is quoted.
    if (plain && word.find('\\') == std::string_view::npos) return std::string(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so each quote closes the string, adds
            // an escaped quote and reopens it: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
#endif
}

// The command that puts the set `stamp` back into the database the options name.
std::string restore_command(const Options& options, const fs::path& folder,
                            std::string_view stamp) {
    // Rebuilds the options that reach the same database. A password itself is never written, only
    // the name of its file when one was given.
    std::vector<std::string> words = {std::string(kProgram), "restore"};
    if (options.sqlite_file) {
        // The SQLite path is made absolute, so the printed command works from any folder.
        words.insert(words.end(),
                     {"--sqlite", utf8_of(fs::absolute(path_from_utf8(*options.sqlite_file)))});
    } else {
        const MySQLConnection& mysql = *options.mysql;
        words.insert(words.end(), {"--mysql-host", mysql.host});
        // The port is compared as typed text, so "3306" is left out but "03306" is kept.
        if (mysql.port != "3306") words.insert(words.end(), {"--mysql-port", mysql.port});
        words.insert(words.end(), {"--mysql-database", mysql.database, "--mysql-user", mysql.user});
        if (mysql.password_file) {
            words.insert(words.end(), {"--mysql-password-file", *mysql.password_file});
        }
    }
    // Uses the already absolute backup_folder result; the default folder is left implied.
    if (options.backup_folder) words.insert(words.end(), {"--backup-folder", utf8_of(folder)});
    words.insert(words.end(), {"--set", std::string(stamp)});
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += ' ';
        // printable runs before quoting, so each word appears in its printable form.
        out += shell_word(printable(word));
    }
    return out;
}

// Without --yes, a read-only scan runs first and the user confirms the orphan count. With --yes
// the cleanup runs with no scan beforehand.
void run_clean(const Target& target, const Options& options, const std::string& language) {
    refuse_without_terminal(options, language);
    if (!options.yes) {
        ScanResult first = scan(target, options);
        if (first.orphan_count() == 0) {
            if (options.json) {
                // With nothing to clean, the scan is reported with zero deleted and no backup
                // files, and no writable connection is ever opened.
                write_cleanup_json({std::move(first), 0, {}}, standard_output);
            } else {
                write(Stream::out,
                      scan_table(first, language, false) + text(language, "nothing") + '\n');
            }
            return;
        }
        // With --json the table is left out, but confirm still asks its question.
        if (!options.json) write(Stream::out, scan_table(first, language, false) + '\n');
        if (!confirm(text(language, "confirm", {{"orphans", first.orphan_count()}}), language)) {
            throw Declined(language);
        }
    }
    CleanupResult result;
    {
        // The block ends the bar and the connection before the summary is written, so the bar is
        // wiped and the database closed first.
        ProgressLine progress(shows_progress(options), kCleanupPhases);
        const std::unique_ptr<Database> database = target.open(false);
        const DatabaseScope scope(*database);
        result = clean_orphaned_entries(*scope, backup_folder(options), progress.callback());
    }
    std::string done = text(language, "nothing");
    // Only when the cleanup wrote backup files is the catalogue's "nothing" replaced by the
    // deleted count, the folder and the undo hint.
    if (!result.backup_files.empty()) {
        const fs::path folder = result.backup_files.back().parent_path();
        // The folder and stamp come from the last backup file written; a file name whose stamp
        // cannot be read gives an empty stamp.
        const std::string stamp = stamp_of_set_file(result.backup_files.back()).value_or("");
        done =
            text(language, "cleaned", {{"deleted", result.deleted}, {"backup", utf8_of(folder)}}) +
            '\n' +
            text(language, "undo_hint",
                 {{"stamp", stamp}, {"command", restore_command(options, folder, stamp)}});
    }
    // The cleanup ran: should its output be lost, standard error still says what it did.
    try {
        if (options.json) {
            write_cleanup_json(result, standard_output);
        } else {
            write(Stream::out, done + '\n');
        }
        flush_output();
    } catch (const OutputLost& lost) {
        // Rethrown with the summary attached, which run_options adds to the message on standard
        // error.
        throw OutputLost(lost.what(), done);
    }
}

// The sets in `folder`; standard error names each file passed over and why.
std::vector<BackupSetSummary> listed_sets(const fs::path& folder, const std::string& language) {
    std::vector<SkippedBackupFile> skipped;
    // Files that list_backup_sets passes over land in skipped. Each is reported, but none stops
    // the listing.
    std::vector<BackupSetSummary> sets = list_backup_sets(folder, &skipped);
    for (const SkippedBackupFile& file : skipped) {
        write(Stream::error, text(language, "skipped",
                                  {{"file", printable(utf8_of(file.file))},
                                   {"reason", text(language, skipped_reason_key(file.reason))}}) +
                                 '\n');
    }
    return sets;
}

// The backup sets of the database the options name, newest first.
std::vector<BackupSetSummary> sets_of(const DatabaseOrigin& origin, const fs::path& folder,
                                      const std::string& language) {
    std::vector<BackupSetSummary> sets;
    for (BackupSetSummary& set : listed_sets(folder, language)) {
        // Sets with no recorded origin are dropped along with those of other databases; the order
        // of the listing is kept.
        if (set.origin && set.origin->same_database(origin)) sets.push_back(std::move(set));
    }
    return sets;
}

// Opens a read-only connection only to learn the origin; the connection closes on return.
DatabaseOrigin origin_of(const Target& target) {
    const std::unique_ptr<Database> database = target.open(true);
    const DatabaseScope scope(*database);
    return scope->origin();
}

void run_backups(const Target& target, const Options& options, const std::string& language) {
    const fs::path folder = backup_folder(options);
    // The origin is read first, so no connection is open while the folder is listed.
    const std::vector<BackupSetSummary> sets = sets_of(origin_of(target), folder, language);
    if (options.json) {
        write(Stream::out, backup_list_json(sets));
    } else if (sets.empty()) {
        write(Stream::out, text(language, "no_sets", {{"folder", utf8_of(folder)}}) + '\n');
    } else {
        write(Stream::out, backup_list_table(sets, language));
    }
}

// A set of another database, or of one it does not name, goes back only after its own question.
void check_origin(const BackupSetSummary& set, const DatabaseOrigin& origin, const Options& options,
                  const std::string& language) {
    // Only a set whose recorded origin is this database passes without a question. Since --yes
    // means nothing can be asked, a foreign or unlabelled set then becomes a usage error instead
    // of being restored unasked.
    if (set.origin && set.origin->same_database(origin)) return;
    if (options.yes) {
        throw UsageError(set.origin ? text(language, "origin_needs_question",
                                           {{"stamp", set.stamp},
                                            {"origin", printable(set.origin->shown)},
                                            {"database", printable(origin.shown)},
                                            {"command", "restore"}})
                                    : text(language, "unknown_origin_needs_question",
                                           {{"stamp", set.stamp}, {"command", "restore"}}));
    }
    const std::string question =
        set.origin ? text(language, "other_origin",
                          {{"origin", printable(set.origin->shown)},
                           {"database", printable(origin.shown)}})
                   : text(language, "unknown_origin", {{"database", printable(origin.shown)}});
    if (!confirm(question, language)) throw Declined(language);
}

// --set as typed: a stamp or latest; anything else names no files.
void check_set_option(const Options& options, const std::string& language) {
    const std::string& stamp = *options.set_stamp;
    // "latest" is taken literally; any other text must pass valid_stamp before any file or
    // database is touched.
    if (stamp != kLatest && !valid_stamp(stamp)) throw UsageError(text(language, "stamp_form"));
}

// The set --set names in the folder: the stamp, or this database's newest set.
BackupSetSummary named_set(const Options& options, const DatabaseOrigin& origin,
                           const fs::path& folder, const std::string& language) {
    const std::string& stamp = *options.set_stamp;
    // "latest" takes the first of this database's own sets. A stamp is looked for among every
    // listed set, whatever its origin, and the caller's origin check decides afterwards.
    if (stamp == kLatest) {
        std::vector<BackupSetSummary> own = sets_of(origin, folder, language);
        if (own.empty())
            throw DatabaseError(text(language, "no_sets", {{"folder", utf8_of(folder)}}));
        return std::move(own.front());
    }
    std::vector<BackupSetSummary> sets = listed_sets(folder, language);
    // The first set whose stamp equals the typed text.
    const auto set = std::ranges::find(sets, stamp, &BackupSetSummary::stamp);
    if (set == sets.end()) {
        throw DatabaseError(
            text(language, "no_such_set", {{"stamp", stamp}, {"folder", utf8_of(folder)}}));
    }
    return std::move(*set);
}

void run_restore(const Target& target, const Options& options, const std::string& language) {
    refuse_without_terminal(options, language);
    check_set_option(options, language);
    const fs::path folder = backup_folder(options);
    RestoreResult result;
    std::string stamp;
    {
        // The writable connection is opened before the set is chosen, because the origin comes
        // from it. It stays open through the questions and the restore, and the block closes it
        // before the summary.
        const std::unique_ptr<Database> database = target.open(false);
        const DatabaseScope scope(*database);
        const DatabaseOrigin origin = scope->origin();
        const BackupSetSummary set = named_set(options, origin, folder, language);
        stamp = set.stamp;
        check_origin(set, origin, options, language);
        if (!options.yes && !confirm(text(language, "restore_confirm",
                                          {{"entries", set.entries},
                                           {"date", set_time(stamp, language)},
                                           {"database", printable(origin.shown)}}),
                                     language)) {
            throw Declined(language);
        }
        // Created after the questions, so that no bar is drawn while one is asked.
        ProgressLine progress(shows_progress(options), kRestorePhases);
        // Restores from the folder the set was found in.
        result = restore_backup_set(*scope, set.folder, stamp, progress.callback());
    }
    // When nothing was restored, a separate message names only the kept count.
    const std::string done =
        result.restored == 0
            ? text(language, "restored_nothing", {{"kept", result.kept}})
            : text(language, "restored", {{"restored", result.restored}, {"kept", result.kept}});
    // As after a cleanup: a lost output does not hide what was put back.
    try {
        // The summary given to OutputLost is the plain text even when JSON was being written.
        write(Stream::out, options.json ? restore_json(stamp, result) : done + '\n');
        flush_output();
    } catch (const OutputLost& lost) {
        throw OutputLost(lost.what(), done);
    }
}

// Removes the files of one set of this database, after a question naming its date and size.
void run_delete_set(const Target& target, const Options& options, const std::string& language) {
    refuse_without_terminal(options, language);
    check_set_option(options, language);
    const fs::path folder = backup_folder(options);
    // The origin comes from a read-only connection that is closed again before any file is
    // deleted; the deletion touches files only.
    const DatabaseOrigin origin = origin_of(target);
    const BackupSetSummary set = named_set(options, origin, folder, language);
    // Through one database's name only its own sets go: a set of another stays for that one.
    if (!set.origin || !set.origin->same_database(origin)) {
        // Unlike restore, no question can let a foreign or unlabelled set through: both are
        // refused.
        throw DatabaseError(
            set.origin ? text(language, "not_own_set",
                              {{"stamp", set.stamp},
                               {"origin", printable(set.origin->shown)},
                               {"database", printable(origin.shown)}})
                       : text(language, "not_named_set",
                              {{"stamp", set.stamp}, {"database", printable(origin.shown)}}));
    }
    if (!options.yes && !confirm(text(language, "delete_confirm",
                                      {{"date", set_time(set.stamp, language)},
                                       {"size", size_text(language, set.size)}}),
                                 language)) {
        throw Declined(language);
    }
    const std::vector<BackupSetFile> files = delete_backup_set(folder, set.stamp);
    // The size sums what delete_backup_set returns, so files of 1000 and 24 bytes give 1024, used
    // by both the text and the JSON.
    std::uintmax_t size = 0;
    for (const BackupSetFile& file : files) size += file.size;
    const std::string done =
        text(language, "deleted_set",
             {{"stamp", set.stamp}, {"files", files.size()}, {"size", size_text(language, size)}});
    // Builds {"stamp":...,"deleted_files":[...],"size":N} and a newline by hand, with
    // append_json_string quoting each string.
    std::string json = "{\"stamp\":";
    append_json_string(json, set.stamp);
    json += ",\"deleted_files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) json += ',';
        append_json_string(json, utf8_of(files[i].path));
    }
    json += "],\"size\":" + std::to_string(size) + "}\n";
    // As after a cleanup: a lost output does not hide what was deleted.
    try {
        write(Stream::out, options.json ? json : done + '\n');
        flush_output();
    } catch (const OutputLost& lost) {
        throw OutputLost(lost.what(), done);
    }
}

// The language of the session: --language when it names one, else the environment's.
std::string session_language(const std::vector<std::string>& arguments) {
    // The raw arguments are searched before parsing, so parse errors already come in the chosen
    // language; both "--language xx" and "--language=xx" count.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::optional<std::string> value;
        if (arguments[i] == "--language" && i + 1 < arguments.size()) value = arguments[i + 1];
        // 11 is the length of "--language=".
        if (arguments[i].starts_with("--language=")) value = arguments[i].substr(11);
        // A value counts only when catalogue_language gives it back unchanged. Otherwise the
        // search goes on, so a later --language may still win; failing that, the environment
        // decides.
        if (value && catalogue_language(*value) == *value) return *value;
    }
    return language_from_environment(
        [](const char* name) { return environment_variable(name).value_or(""); });
}

void run_command(const Options& options, const std::string& language) {
    if (options.command == Command::help) {
        write(Stream::out, options.help_topic ? command_help(*options.help_topic) : kUsageText);
        return;
    }
    if (options.command == Command::version) {
        // CLEANER_VERSION is a string literal joined to " " and "\n" at compile time.
        write(Stream::out, std::string(kProgram) + " " CLEANER_VERSION "\n");
        return;
    }
    // Help and version have returned by now, so they never read the port or ask for a password.
    const Target target(options, language);
    switch (options.command) {
        case Command::scan:
            run_scan(target, options, language);
            break;
        case Command::clean:
            run_clean(target, options, language);
            break;
        case Command::backups:
            run_backups(target, options, language);
            break;
        case Command::restore:
            run_restore(target, options, language);
            break;
        case Command::delete_set:
            run_delete_set(target, options, language);
            break;
        default:
            break;
    }
}

// Flushing here makes a failure to write buffered output end with the reason and status kFailed
// instead of kDone.
int run_options(const Options& options, const std::string& language) {
    try {
        run_command(options, language);
        // A script learns of a lost output from the status, not only from what it misses.
        flush_output();
    } catch (const OutputLost& lost) {
        std::string message = text(language, "output_lost", {{"reason", lost.what()}});
        if (!lost.done().empty()) message += '\n' + lost.done();
        // Rethrown as std::runtime_error, so run_program's std::exception handler reports it with
        // kFailed.
        throw std::runtime_error(message);
    }
    return kDone;
}

// A failure as command-line tools tell one: the program's name and "error:" on standard error,
// and with --json one object on standard output as well, for a script to read. A refused
// question is the user's choice, no error.
int fail(int status, const std::string& message, bool json, bool error,
         const std::string& after = {}) {
    // With --json the failure also goes to standard output as one object. A failure to write it is
    // swallowed, since the same message goes to standard error next.
    if (json) {
        std::string out = "{\"error\":";
        append_json_string(out, message);
        out += ",\"exit_status\":" + std::to_string(status) + "}\n";
        // Standard error tells the failure even when standard output is the thing lost.
        try {
            write(Stream::out, out);
            flush_output();
        } catch (const OutputLost&) {
        }
    }
    // error is false only for a declined question, which drops the prefix; after carries the help
    // hint for usage errors.
    write(Stream::error,
          (error ? std::string(kProgram) + ": error: " : std::string()) + message + '\n' + after);
    return status;
}

}  // namespace

int run_program(const std::vector<std::string>& arguments) {
    const std::string language = session_language(arguments);
    // --json is looked for as an exact word among the raw arguments, so even a parse failure gets
    // the JSON error object.
    const bool json = std::ranges::find(arguments, "--json") != arguments.end();
    try {
        // The handlers are tried in order, so UsageError and Declined must stay ahead of the
        // std::exception handler that would otherwise take them.
        return run_options(parse_command_line(arguments, language), language);
    } catch (const UsageError& error) {
        return fail(
            kUsage, error.what(), json, true,
            text(language, "try_help", {{"command", std::string(kProgram) + " help"}}) + '\n');
    } catch (const Declined& declined) {
        return fail(kUsage, declined.what(), json, false);
    } catch (const std::exception&) {
        return fail(kFailed, failure_message(language, std::current_exception()), json, true);
    }
}

}  // namespace library_cleaner::cli
