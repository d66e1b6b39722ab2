/*
 * Turns the command-line arguments into Options and gives the help text of one command.
 * parse_command_line refuses any argument that looks like a password, then reads the rest in one
 * pass with Reader, which splits --name=VALUE; after the loop it settles help and version, checks
 * each option against the command through the kOptions bit masks and assembles the MySQL
 * connection. A mistyped option or command gets a suggestion from closest. command_help cuts
 * kUsageText down to one command, so the text's layout and kOptions must stay in step. Every
 * refusal is a UsageError with a catalogue text in the given language.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "cli/language.h"
#include "library_cleaner/i18n.h"

namespace library_cleaner::cli {

// command_help reads this text by its layout: blank lines separate the blocks usage, about,
// commands and options, in that order; command lines start with two spaces and the name; option
// lines start with two spaces and a dash, their continuation lines with more spaces. Every line,
// the last included, must end with a newline.
const std::string_view kUsageText =
    "Usage: sonavelt-library-cleaner-cli scan       CONNECTION [--entries] [--json]\n"
    "       sonavelt-library-cleaner-cli clean      CONNECTION [--yes] [--backup-folder DIR] "
    "[--json]\n"
    "       sonavelt-library-cleaner-cli backups    CONNECTION [--backup-folder DIR] [--json]\n"
    "       sonavelt-library-cleaner-cli restore    CONNECTION --set STAMP|latest [--yes] "
    "[--backup-folder DIR] [--json]\n"
    "       sonavelt-library-cleaner-cli delete-set CONNECTION --set STAMP|latest [--yes] "
    "[--backup-folder DIR] [--json]\n"
    "       sonavelt-library-cleaner-cli help [COMMAND] | --help | --version\n"
    "CONNECTION:  --sqlite FILE\n"
    "           | --mysql-host HOST [--mysql-port PORT] --mysql-database NAME --mysql-user USER\n"
    "             [--mysql-password-file FILE]\n"
    "common:      --language de|en|nl|bg\n"
    "\n"
    "Finds the entries of a Sonavelt music library database whose track is gone, and removes\n"
    "them after a confirmation, a fresh scan and a backup set, in one transaction.\n"
    "\n"
    "Commands:\n"
    "  scan        list every library with its entries and orphaned entries; changes nothing\n"
    "  clean       scan again, write a backup set, then delete the orphaned entries\n"
    "  backups     list the backup sets of this database, newest first, with their size\n"
    "  restore     put the entries of the backup set STAMP back\n"
    "  delete-set  delete the files of the backup set STAMP of this database\n"
    "  help        print this text, or what one COMMAND does and takes\n"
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
    "  --yes, -y                   clean, restore, delete-set: do not ask for a confirmation\n"
    "  --backup-folder DIR         where backup sets are written and looked for\n"
    "  --set STAMP|latest          restore, delete-set: the backup set, as backups lists it,\n"
    "                              or latest for this database's newest one\n"
    "  --language LANG             de, en, nl or bg (else LANGUAGE, LC_ALL, LC_MESSAGES, LANG)\n"
    "  --help, -h                  print this text\n"
    "  --version, -V               print the program's version\n"
    "\n"
    "The MySQL password is read from --mysql-password-file when it is given, else taken from the\n"
    "environment variable SONAVELT_MYSQL_PASSWORD, else asked for on the terminal; never from\n"
    "an argument.\n"
    "Without --yes, clean, restore and delete-set ask on the terminal and refuse to run without\n"
    "one. A failure is told on standard error after \"sonavelt-library-cleaner-cli: error:\";\n"
    "with --json it is also one JSON object {\"error\": TEXT, \"exit_status\": N} on standard\n"
    "output.\n"
    "\n"
    "Exit status: 0 done (whether or not anything was orphaned), 1 the command failed,\n"
    "2 usage (unknown option, missing or contradictory connection, refused confirmation,\n"
    "unsafe password source).\n";

namespace {

// A password given in the command line is refused without showing it.
bool is_password_argument(std::string_view argument) {
    // Refused: --mysql-password, --mysql-password=X and any longer name on that stem except
    // --mysql-password-file with or without =FILE, and any single-dash argument beginning -p, such
    // as -pSECRET.
    const bool long_form = argument.starts_with("--mysql-password") &&
                           argument != "--mysql-password-file" &&
                           !argument.starts_with("--mysql-password-file=");
    return long_form || (argument.starts_with("-p") && !argument.starts_with("--"));
}

struct CommandName {
    std::string_view name;
    Command command;
};
// command_name and command_help look commands up here by value, the parser by name; version has no
// entry.
constexpr std::array<CommandName, 6> kCommands = {{{"scan", Command::scan},
                                                   {"clean", Command::clean},
                                                   {"backups", Command::backups},
                                                   {"restore", Command::restore},
                                                   {"delete-set", Command::delete_set},
                                                   {"help", Command::help}}};

// Every option with the commands it goes with, for the suggestion after a typo and for help
// COMMAND.
constexpr unsigned bit(Command command) {
    // One bit per enumerator value, so every Command's value must stay below the bit width of
    // unsigned.
    return 1u << static_cast<unsigned>(command);
}
// Every bit set, so help and version take these options too.
constexpr unsigned kEvery = ~0u;
constexpr unsigned kChanging =
    bit(Command::clean) | bit(Command::restore) | bit(Command::delete_set);
constexpr unsigned kWithSets = kChanging | bit(Command::backups);

struct OptionName {
    std::string_view name;
    unsigned commands;
};
// Each name that check_options_fit asks about must be listed here, since it looks the name up
// without testing for the end. -h is absent: command_help finds --help on the line --help, -h.
constexpr std::array<OptionName, 16> kOptions = {{
    {"--sqlite", kEvery},
    {"--mysql-host", kEvery},
    {"--mysql-port", kEvery},
    {"--mysql-database", kEvery},
    {"--mysql-user", kEvery},
    {"--mysql-password-file", kEvery},
    {"--entries", bit(Command::scan)},
    {"--json", kEvery},
    {"--yes", kChanging},
    {"--backup-folder", kWithSets},
    {"--set", bit(Command::restore) | bit(Command::delete_set)},
    {"--language", kEvery},
    {"--help", kEvery},
    {"--version", kEvery},
    {"-y", kChanging},
    {"-V", kEvery},
}};

bool goes_with(const OptionName& option, Command command) {
    return (option.commands & bit(command)) != 0;
}

// Edits (insert, delete, replace, swap two neighbours) that turn one name into the other.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // The optimal string alignment distance: d[i][j] is the edits between the first i characters
    // of a and the first j of b, a swap of neighbours counting one. For --josn against --json, at
    // i = j = 5 the pair so matches os reversed, so d[5][5] = d[3][3] + 1 = 1, and the final n
    // keeps it at 1.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The known name closest to `typed`, if one is close enough to be meant: at most two edits,
// and fewer than a third of the name.
std::optional<std::string_view> closest(std::string_view typed,
                                        const std::vector<std::string_view>& names) {
    std::optional<std::string_view> best;
    // Starting at 3 admits only distances 0 to 2, and the second test asks for fewer than a third
    // of the name: --josn to --json is 1 edit, 3 < 6, and is offered; cln to clean is 2 edits, 6
    // is not below 5, so nothing is. On a tie the earlier name stays.
    std::size_t best_distance = 3;
    for (const std::string_view name : names) {
        const std::size_t distance = edit_distance(typed, name);
        if (distance < best_distance && distance * 3 < name.size()) {
            best = name;
            best_distance = distance;
        }
    }
    return best;
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const CommandName& known : kCommands) names.push_back(known.name);
    return names;
}

std::string with_suggestion(std::string message, std::optional<std::string_view> suggestion,
                            std::string_view language) {
    if (suggestion) message += "\n" + text(language, "did_you_mean", {{"option", *suggestion}});
    return message;
}

// Walks the arguments once, front to back, holding a reference to the vector, which must outlive
// it; attached_ keeps the value of the last --name=VALUE until value() takes it.
class Reader {
  public:
    Reader(const std::vector<std::string>& arguments, std::string_view language)
        : arguments_(arguments), language_(language) {}

    bool done() const { return next_ == arguments_.size(); }

    // The next argument; an option's value given as --name=VALUE is kept for value().
    std::string_view take() {
        // Only arguments with two dashes are split, at the first =, so --backup-folder=a=b has the
        // value a=b while -y=1 stays whole and is unknown. Resetting attached_ drops a value
        // nobody took, so an unknown --name=VALUE is reported without its value.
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
        // An attached value wins, even the empty one of --set=; otherwise the next argument is the
        // value whatever it looks like, so --sqlite --json takes --json as the file. exchange
        // clears it so it is taken once.
        if (attached_) return *std::exchange(attached_, std::nullopt);
        if (done()) throw UsageError(text(language_, "needs_value", {{"option", option}}));
        return arguments_[next_++];
    }

    void refuse_attached(std::string_view option) const {
        // Makes --json=1 an error instead of dropping the 1.
        if (attached_) throw UsageError(text(language_, "takes_no_value", {{"option", option}}));
    }

  private:
    const std::vector<std::string>& arguments_;
    std::string_view language_;
    std::size_t next_ = 0;
    std::optional<std::string> attached_;
};

// The checks run in this order and the first failure is reported: an option the command does not
// take, as in scan --yes, then restore or delete-set without --set, then both a SQLite file and
// MySQL options, then neither.
void check_options_fit(const Options& options, bool mysql_given, std::string_view language) {
    const Command command = options.command;
    auto only_for = [&](bool given, std::string_view option) {
        const auto known = std::ranges::find(kOptions, option, &OptionName::name);
        if (given && !goes_with(*known, command)) {
            throw UsageError(text(language, "does_not_go_with",
                                  {{"option", option}, {"command", command_name(command)}}));
        }
    };
    only_for(options.entries, "--entries");
    only_for(options.yes, "--yes");
    only_for(options.backup_folder.has_value(), "--backup-folder");
    only_for(options.set_stamp.has_value(), "--set");
    if ((command == Command::restore || command == Command::delete_set) && !options.set_stamp) {
        throw UsageError(text(language, "needs_set", {{"command", command_name(command)}}));
    }
    if (options.sqlite_file && mysql_given) throw UsageError(text(language, "two_databases"));
    if (!options.sqlite_file && !mysql_given) throw UsageError(text(language, "no_database"));
}

}  // namespace

// Expects a command listed in kCommands.
std::string_view command_name(Command command) {
    return std::ranges::find(kCommands, command, &CommandName::command)->name;
}

// Keeps the usage-block lines that are not usage lines (CONNECTION and common) for every command,
// plus its own usage line, its description and the options that go with it. For scan: its usage
// line, the connection lines, its description, and under Options the connection options,
// --entries, --json, --language, --help and --version, without --yes, --backup-folder or --set.
std::string command_help(Command command) {
    // The usage text's blocks: usage lines, what the program does, the commands, the options.
    enum Block { usage, about, commands, options };
    const std::string name(command_name(command));
    const std::string_view text = kUsageText;
    std::string out;
    int block = usage;
    bool keep = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at + 1);
        at = end + 1;
        // A blank line moves to the next block; the paragraphs after the options fall in later
        // blocks that match no branch, so they are never shown.
        if (line == "\n") {
            ++block;
            continue;
        }
        std::string_view words = line.substr(line.find_first_not_of(' '));
        if (block == usage) {
            // The space after the name keeps it from matching a longer name that begins with it;
            // the kept line gets Usage: back in front.
            if (words.starts_with("Usage: ")) words.remove_prefix(7);
            if (!words.starts_with("sonavelt-")) {
                out += line;
            } else if (words.starts_with("sonavelt-library-cleaner-cli " + name + " ")) {
                out += "Usage: " + std::string(words);
            }
        } else if (block == commands && line.starts_with("  " + name + " ")) {
            // The description comes unindented after a blank line; the Commands: heading is
            // dropped.
            out += "\n" + std::string(words);
        } else if (block == options) {
            if (line.starts_with("  -")) {
                // The name ends at the first space or comma, so --yes, -y yields --yes; an option
                // missing from kOptions is not shown.
                const std::string_view option = words.substr(0, words.find_first_of(" ,"));
                const auto known = std::ranges::find(kOptions, option, &OptionName::name);
                keep = known != kOptions.end() && goes_with(*known, command);
                if (keep && out.find("\nOptions:\n") == std::string::npos) out += "\nOptions:\n";
            } else if (!line.starts_with(" ")) {
                // An unindented line such as the Options: heading ends the previous option;
                // further-indented lines continue it and follow its keep.
                keep = false;
            }
            if (keep) out += line;
        }
    }
    return out;
}

Options parse_command_line(const std::vector<std::string>& arguments, std::string_view language) {
    // Checked before anything else, so the password refusal comes before any other usage error.
    for (const std::string& argument : arguments) {
        if (is_password_argument(argument)) {
            throw UsageError(text(language, "password_argument"));
        }
    }
    Options options;
    std::optional<Command> command;
    std::optional<std::string> host, port, database, user, password_file;
    bool help = false;
    bool version = false;
    Reader reader(arguments, language);
    while (!reader.done()) {
        const std::string_view argument = reader.take();
        auto flag = [&](bool& target) {
            reader.refuse_attached(argument);
            if (target) throw UsageError(text(language, "given_twice", {{"option", argument}}));
            target = true;
        };
        // The value is read before the repeat check, so a repeated option without a value reports
        // the missing value.
        auto set_once = [&](std::optional<std::string>& target) {
            std::string value = reader.value(argument);
            if (target) throw UsageError(text(language, "given_twice", {{"option", argument}}));
            target = std::move(value);
        };
        if (argument == "--help" || argument == "-h") {
            flag(help);
        } else if (argument == "--version" || argument == "-V") {
            flag(version);
        } else if (argument == "--sqlite") {
            set_once(options.sqlite_file);
        } else if (argument == "--mysql-host") {
            set_once(host);
        } else if (argument == "--mysql-port") {
            set_once(port);
        } else if (argument == "--mysql-database") {
            set_once(database);
        } else if (argument == "--mysql-user") {
            set_once(user);
        } else if (argument == "--mysql-password-file") {
            set_once(password_file);
        } else if (argument == "--entries") {
            flag(options.entries);
        } else if (argument == "--json") {
            flag(options.json);
        } else if (argument == "--yes" || argument == "-y") {
            flag(options.yes);
        } else if (argument == "--backup-folder") {
            set_once(options.backup_folder);
        } else if (argument == "--set") {
            set_once(options.set_stamp);
        } else if (argument == "--language") {
            std::string value = reader.value(argument);
            // A language is accepted only when catalogue_language returns it unchanged; errors
            // keep using the language passed in.
            if (catalogue_language(value) != value) {
                throw UsageError(text(language, "language_option", {{"value", value}}));
            }
            if (options.language) {
                throw UsageError(text(language, "given_twice", {{"option", argument}}));
            }
            options.language = std::move(value);
        } else if (argument.starts_with("-")) {
            std::vector<std::string_view> names;
            for (const OptionName& option : kOptions) {
                if (option.name.starts_with("--")) names.push_back(option.name);
            }
            throw UsageError(
                with_suggestion(text(language, "unknown_option", {{"option", argument}}),
                                closest(argument, names), language));
        } else if (command == Command::help && !options.help_topic) {
            const auto found = std::ranges::find(kCommands, argument, &CommandName::name);
            if (found == kCommands.end() || found->command == Command::help) {
                throw UsageError(
                    with_suggestion(text(language, "unknown_command", {{"command", argument}}),
                                    closest(argument, command_names()), language));
            }
            options.help_topic = found->command;
        } else if (const auto found = std::ranges::find(kCommands, argument, &CommandName::name);
                   found != kCommands.end() && !command) {
            command = found->command;
        } else if (command) {
            throw UsageError(text(language, "unexpected_argument", {{"argument", argument}}));
        } else {
            throw UsageError(
                with_suggestion(text(language, "unknown_command", {{"command", argument}}),
                                closest(argument, command_names()), language));
        }
    }
    // Help and version end parsing before any connection check. --help wins over --version;
    // otherwise --version wins even over the help command: help --version gives version, --version
    // --help gives help.
    if (help || version || command == Command::help) {
        options.command = version && !help ? Command::version : Command::help;
        return options;
    }
    if (!command) throw UsageError(text(language, "no_command"));
    options.command = *command;
    // Any one MySQL option, even --mysql-port alone, counts as choosing MySQL.
    const bool mysql_given = host || port || database || user || password_file;
    // Runs before the completeness check, so --sqlite with --mysql-port is reported as two
    // databases rather than as a missing host.
    check_options_fit(options, mysql_given, language);
    if (mysql_given) {
        if (!host || !database || !user) throw UsageError(text(language, "mysql_needs"));
        // The port stays text, 3306 when absent; the password file stays optional.
        options.mysql =
            MySQLConnection{*host, port.value_or("3306"), *database, *user, password_file};
    }
    return options;
}

}  // namespace library_cleaner::cli
