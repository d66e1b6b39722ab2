#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <utility>

#include "cli/language.h"

namespace library_cleaner::cli {

const std::string_view kUsageText =
    "Usage: sonavelt-library-cleaner-cli scan    CONNECTION [--entries] [--json]\n"
    "       sonavelt-library-cleaner-cli clean   CONNECTION [--yes] [--backup-folder DIR] "
    "[--json]\n"
    "       sonavelt-library-cleaner-cli backups CONNECTION [--backup-folder DIR] [--json]\n"
    "       sonavelt-library-cleaner-cli restore CONNECTION --set STAMP [--yes] "
    "[--backup-folder DIR] [--json]\n"
    "       sonavelt-library-cleaner-cli --help | --version\n"
    "CONNECTION:  --sqlite FILE\n"
    "           | --mysql-host HOST [--mysql-port PORT] --mysql-database NAME --mysql-user USER\n"
    "             [--mysql-password-file FILE]\n"
    "common:      --language de|en|nl|bg\n"
    "\n"
    "Finds the entries of a Sonavelt music library database whose track is gone, and removes\n"
    "them after a confirmation, a fresh scan and a backup set, in one transaction.\n"
    "\n"
    "Commands:\n"
    "  scan      list every library with its entries and orphaned entries; changes nothing\n"
    "  clean     scan again, write a backup set, then delete the orphaned entries\n"
    "  backups   list the backup sets of this database, newest first\n"
    "  restore   put the entries of the backup set STAMP back\n"
    "\n"
    "Options:\n"
    "  --sqlite FILE               the library database file (opened read-only by scan)\n"
    "  --mysql-host HOST           the MySQL or MariaDB server\n"
    "  --mysql-port PORT           its port (3306 if not given)\n"
    "  --mysql-database NAME       the library database on the server\n"
    "  --mysql-user USER           the user to log in as\n"
    "  --mysql-password-file FILE  read the password from the first line of FILE, which\n"
    "                              nobody but its owner may read\n"
    "  --entries                   scan: list each orphaned entry under its library\n"
    "  --json                      print one JSON document on standard output, nothing else\n"
    "  --yes, -y                   clean, restore: do not ask for a confirmation\n"
    "  --backup-folder DIR         where backup sets are written and looked for\n"
    "  --set STAMP                 restore: the backup set, as backups lists it\n"
    "  --language LANG             de, en, nl or bg (else LANGUAGE, LC_ALL, LC_MESSAGES, LANG)\n"
    "  --help, -h                  print this text\n"
    "  --version                   print the program's version\n"
    "\n"
    "The MySQL password is read from --mysql-password-file when it is given, else taken from the\n"
    "environment variable SONAVELT_MYSQL_PASSWORD, else asked for on the terminal; never from\n"
    "an argument.\n"
    "Without --yes, clean and restore ask on the terminal and refuse to run without one.\n"
    "\n"
    "Exit status: 0 done (whether or not anything was orphaned), 1 the command failed,\n"
    "2 usage (unknown option, missing or contradictory connection, refused confirmation,\n"
    "unsafe password source).\n";

namespace {

constexpr std::string_view kPasswordArgument =
    "The MySQL password is never taken from an argument, since every local user can read a "
    "program's arguments; set SONAVELT_MYSQL_PASSWORD, use --mysql-password-file or type it "
    "when asked";

// A password given in the command line is refused without showing it.
bool is_password_argument(std::string_view argument) {
    const bool long_form = argument.starts_with("--mysql-password") &&
                           argument != "--mysql-password-file" &&
                           !argument.starts_with("--mysql-password-file=");
    return long_form || (argument.starts_with("-p") && !argument.starts_with("--"));
}

struct CommandName {
    std::string_view name;
    Command command;
};
constexpr std::array<CommandName, 4> kCommands = {{{"scan", Command::scan},
                                                   {"clean", Command::clean},
                                                   {"backups", Command::backups},
                                                   {"restore", Command::restore}}};

std::string_view command_name(Command command) {
    return std::ranges::find(kCommands, command, &CommandName::command)->name;
}

class Reader {
  public:
    explicit Reader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    bool done() const { return next_ == arguments_.size(); }

    // The next argument; an option's value given as --name=VALUE is kept for value().
    std::string_view take() {
        std::string_view argument = arguments_[next_++];
        attached_.reset();
        if (argument.starts_with("--")) {
            if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
                attached_ = std::string(argument.substr(equals + 1));
                argument = argument.substr(0, equals);
            }
        }
        return argument;
    }

    std::string value(std::string_view option) {
        if (attached_) return *std::exchange(attached_, std::nullopt);
        if (done()) throw UsageError(std::string(option) + " needs a value");
        return arguments_[next_++];
    }

    void refuse_attached(std::string_view option) const {
        if (attached_) throw UsageError(std::string(option) + " takes no value");
    }

  private:
    const std::vector<std::string>& arguments_;
    std::size_t next_ = 0;
    std::optional<std::string> attached_;
};

void set_once(std::optional<std::string>& target, std::string_view option, std::string value) {
    if (target) throw UsageError(std::string(option) + " is given twice");
    target = std::move(value);
}

void check_options_fit(const Options& options, bool mysql_given) {
    const Command command = options.command;
    auto only_for = [&](bool given, std::string_view option, std::initializer_list<Command> for_) {
        if (given && std::ranges::find(for_, command) == for_.end()) {
            throw UsageError(std::string(option) + " does not go with " +
                             std::string(command_name(command)));
        }
    };
    only_for(options.entries, "--entries", {Command::scan});
    only_for(options.yes, "--yes", {Command::clean, Command::restore});
    only_for(options.backup_folder.has_value(), "--backup-folder",
             {Command::clean, Command::backups, Command::restore});
    only_for(options.set_stamp.has_value(), "--set", {Command::restore});
    if (command == Command::restore && !options.set_stamp) {
        throw UsageError("restore needs --set STAMP (backups lists them)");
    }
    if (options.sqlite_file && mysql_given) {
        throw UsageError("--sqlite and the --mysql-... options name two databases; give one");
    }
    if (!options.sqlite_file && !mysql_given) {
        throw UsageError(
            "No database given: use --sqlite FILE or --mysql-host HOST "
            "--mysql-database NAME --mysql-user USER");
    }
}

}  // namespace

Options parse_command_line(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (is_password_argument(argument)) throw UsageError(std::string(kPasswordArgument));
    }
    Options options;
    std::optional<Command> command;
    std::optional<std::string> host, port, database, user, password_file;
    bool help = false;
    bool version = false;
    Reader reader(arguments);
    while (!reader.done()) {
        const std::string_view argument = reader.take();
        auto flag = [&](bool& target) {
            reader.refuse_attached(argument);
            if (target) throw UsageError(std::string(argument) + " is given twice");
            target = true;
        };
        if (argument == "--help" || argument == "-h") {
            flag(help);
        } else if (argument == "--version") {
            flag(version);
        } else if (argument == "--sqlite") {
            set_once(options.sqlite_file, argument, reader.value(argument));
        } else if (argument == "--mysql-host") {
            set_once(host, argument, reader.value(argument));
        } else if (argument == "--mysql-port") {
            set_once(port, argument, reader.value(argument));
        } else if (argument == "--mysql-database") {
            set_once(database, argument, reader.value(argument));
        } else if (argument == "--mysql-user") {
            set_once(user, argument, reader.value(argument));
        } else if (argument == "--mysql-password-file") {
            set_once(password_file, argument, reader.value(argument));
        } else if (argument == "--entries") {
            flag(options.entries);
        } else if (argument == "--json") {
            flag(options.json);
        } else if (argument == "--yes" || argument == "-y") {
            flag(options.yes);
        } else if (argument == "--backup-folder") {
            set_once(options.backup_folder, argument, reader.value(argument));
        } else if (argument == "--set") {
            set_once(options.set_stamp, argument, reader.value(argument));
        } else if (argument == "--language") {
            std::string language = reader.value(argument);
            if (catalogue_language(language) != language) {
                throw UsageError("--language takes de, en, nl or bg, not \"" + language + "\"");
            }
            set_once(options.language, argument, std::move(language));
        } else if (argument.starts_with("-")) {
            throw UsageError("Unknown option: " + std::string(argument));
        } else if (const auto found = std::ranges::find(kCommands, argument, &CommandName::name);
                   found != kCommands.end() && !command) {
            command = found->command;
        } else {
            throw UsageError(command ? "Unexpected argument: " + std::string(argument)
                                     : "Unknown command: " + std::string(argument));
        }
    }
    if (help || version) {
        options.command = help ? Command::help : Command::version;
        return options;
    }
    if (!command) throw UsageError("No command given: scan, clean, backups or restore");
    options.command = *command;
    const bool mysql_given = host || port || database || user || password_file;
    check_options_fit(options, mysql_given);
    if (mysql_given) {
        if (!host || !database || !user) {
            throw UsageError(
                "A MySQL connection needs --mysql-host, --mysql-database and "
                "--mysql-user");
        }
        options.mysql =
            MySQLConnection{*host, port.value_or("3306"), *database, *user, password_file};
    }
    return options;
}

}  // namespace library_cleaner::cli
