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
#include "library_cleaner/backup_sets.h"
#include "library_cleaner/cleaner.h"
#include "library_cleaner/failure_message.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/mysql_database.h"
#include "library_cleaner/restore.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"

namespace library_cleaner::cli {

namespace {

namespace fs = std::filesystem;

constexpr int kCleanupPhases = static_cast<int>(ProgressPhase::commit) + 1;
// A restore reports its own phase only.
constexpr int kRestorePhases = 1;

// The user said No: nothing changed; exit status 2.
class Declined : public std::runtime_error {
  public:
    Declined() : std::runtime_error("Cancelled; nothing was changed.") {}
};

fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(fs::path path) {
    const std::u8string text = path.make_preferred().u8string();
    return std::string(text.begin(), text.end());
}

Integer port_number(std::string_view text) {
    const std::optional<Integer> port = integer_from_decimal(text);
    if (!port || *port < 1 || *port > 65535 || text.starts_with('+') || text.starts_with('-')) {
        throw UsageError("--mysql-port takes a whole number from 1 to 65535");
    }
    return *port;
}

// The database the options name; the MySQL password is settled once, before the first
// connection, so that its prompt comes before any progress.
class Target {
  public:
    Target(const Options& options, const std::string& language) : options_(options) {
        if (!options.mysql) return;
        port_ = port_number(options.mysql->port);
        password_ = mysql_password(
            *options.mysql, environment_variable("SONAVELT_MYSQL_PASSWORD"),
            [&]() -> std::optional<std::string> {
                if (!input_is_terminal()) return std::nullopt;
                return read_secret_line(text(language, "password",
                                             {{"user", printable(options.mysql->user)},
                                              {"host", printable(options.mysql->host)}}));
            });
    }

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
    const Options& options_;
    Integer port_;
    std::string password_;
};

void standard_output(std::string_view text) {
    write(Stream::out, text);
}

bool shows_progress(const Options& options) {
    return !options.json && is_terminal(Stream::error);
}

fs::path backup_folder(const Options& options) {
    // A folder given on the command line is taken from the current folder, as shells do.
    if (options.backup_folder) return fs::absolute(path_from_utf8(*options.backup_folder));
    return default_backup_directory();
}

ScanResult scan(const Target& target, const Options& options) {
    ProgressLine progress(shows_progress(options), 1);
    const std::unique_ptr<Database> database = target.open(true);
    const DatabaseScope scope(*database);
    return scan_libraries(*scope, progress.callback());
}

void run_scan(const Target& target, const Options& options, const std::string& language) {
    const ScanResult result = scan(target, options);
    if (options.json) {
        write_scan_json(result, standard_output);
    } else {
        write(Stream::out, scan_table(result, language, options.entries));
    }
}

void refuse_without_terminal(const Options& options, std::string_view command) {
    if (options.yes || input_is_terminal()) return;
    throw UsageError(std::string(command) +
                     " asks before it changes the database, and standard input is not a "
                     "terminal; nothing was changed. Add --yes to " +
                     std::string(command) + " without asking.");
}

void run_clean(const Target& target, const Options& options, const std::string& language) {
    refuse_without_terminal(options, "clean");
    if (!options.yes) {
        ScanResult first = scan(target, options);
        if (first.orphan_count() == 0) {
            if (options.json) {
                write_cleanup_json({std::move(first), 0, {}}, standard_output);
            } else {
                write(Stream::out,
                      scan_table(first, language, false) + text(language, "nothing") + '\n');
            }
            return;
        }
        if (!options.json) write(Stream::out, scan_table(first, language, false) + '\n');
        if (!confirm(text(language, "confirm", {{"orphans", first.orphan_count()}}), language)) {
            throw Declined();
        }
    }
    CleanupResult result;
    {
        ProgressLine progress(shows_progress(options), kCleanupPhases);
        const std::unique_ptr<Database> database = target.open(false);
        const DatabaseScope scope(*database);
        result = clean_orphaned_entries(*scope, backup_folder(options), progress.callback());
    }
    if (options.json) {
        write_cleanup_json(result, standard_output);
    } else if (result.backup_files.empty()) {
        write(Stream::out, text(language, "nothing") + '\n');
    } else {
        const std::string backup = utf8_of(result.backup_files.back().parent_path());
        write(Stream::out,
              text(language, "cleaned", {{"deleted", result.deleted}, {"backup", backup}}) + '\n');
    }
}

// The backup sets of the database the options name, newest first.
std::vector<BackupSetSummary> sets_of(const DatabaseOrigin& origin, const fs::path& folder) {
    std::vector<BackupSetSummary> sets;
    for (BackupSetSummary& set : list_backup_sets(folder)) {
        if (set.origin && set.origin->same_database(origin)) sets.push_back(std::move(set));
    }
    return sets;
}

DatabaseOrigin origin_of(const Target& target) {
    const std::unique_ptr<Database> database = target.open(true);
    const DatabaseScope scope(*database);
    return scope->origin();
}

void run_backups(const Target& target, const Options& options, const std::string& language) {
    const fs::path folder = backup_folder(options);
    const std::vector<BackupSetSummary> sets = sets_of(origin_of(target), folder);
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
    if (set.origin && set.origin->same_database(origin)) return;
    const std::string made_from =
        set.origin ? "from " + set.origin->shown : "from an unnamed database";
    if (options.yes) {
        throw UsageError("The backup set " + set.stamp + " was made " + made_from + ", not from " +
                         origin.shown + "; run restore without --yes to be asked");
    }
    const std::string question =
        set.origin ? text(language, "other_origin",
                          {{"origin", printable(set.origin->shown)},
                           {"database", printable(origin.shown)}})
                   : text(language, "unknown_origin", {{"database", printable(origin.shown)}});
    if (!confirm(question, language)) throw Declined();
}

void run_restore(const Target& target, const Options& options, const std::string& language) {
    refuse_without_terminal(options, "restore");
    const std::string& stamp = *options.set_stamp;
    if (!valid_stamp(stamp)) {
        throw UsageError(
            "--set takes a stamp of the form YYYYmmdd-HHMMSS-ffffff, as backups lists "
            "them");
    }
    const fs::path folder = backup_folder(options);
    const std::vector<BackupSetSummary> sets = list_backup_sets(folder);
    const auto set = std::ranges::find(sets, stamp, &BackupSetSummary::stamp);
    if (set == sets.end()) {
        throw DatabaseError("No backup set " + stamp + " in " + utf8_of(folder));
    }
    RestoreResult result;
    {
        const std::unique_ptr<Database> database = target.open(false);
        const DatabaseScope scope(*database);
        const DatabaseOrigin origin = scope->origin();
        check_origin(*set, origin, options, language);
        if (!options.yes && !confirm(text(language, "restore_confirm",
                                          {{"entries", set->entries},
                                           {"date", set_time(stamp, language)},
                                           {"database", printable(origin.shown)}}),
                                     language)) {
            throw Declined();
        }
        ProgressLine progress(shows_progress(options), kRestorePhases);
        result = restore_backup_set(*scope, set->folder, stamp, progress.callback());
    }
    if (options.json) {
        write(Stream::out, restore_json(stamp, result));
    } else if (result.restored == 0) {
        write(Stream::out, text(language, "restored_nothing", {{"kept", result.kept}}) + '\n');
    } else {
        write(Stream::out,
              text(language, "restored", {{"restored", result.restored}, {"kept", result.kept}}) +
                  '\n');
    }
}

std::string session_language(const Options& options) {
    return options.language.value_or(language_from_environment(
        [](const char* name) { return environment_variable(name).value_or(""); }));
}

int run_options(const Options& options, const std::string& language) {
    if (options.command == Command::help) {
        write(Stream::out, kUsageText);
        return kDone;
    }
    if (options.command == Command::version) {
        write(Stream::out, "sonavelt-library-cleaner-cli " CLEANER_VERSION "\n");
        return kDone;
    }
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
        default:
            break;
    }
    return kDone;
}

}  // namespace

int run_program(const std::vector<std::string>& arguments) {
    // Failures before the options are read are told in English.
    std::string language = "en";
    try {
        const Options options = parse_command_line(arguments);
        language = session_language(options);
        return run_options(options, language);
    } catch (const UsageError& error) {
        write(Stream::error, std::string(error.what()) +
                                 "\nTry 'sonavelt-library-cleaner-cli --help' for more.\n");
        return kUsage;
    } catch (const Declined& declined) {
        write(Stream::error, std::string(declined.what()) + '\n');
        return kUsage;
    } catch (const std::exception&) {
        write(Stream::error, failure_message(language, std::current_exception()) + '\n');
        return kFailed;
    }
}

}  // namespace library_cleaner::cli
