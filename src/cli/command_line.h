#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace library_cleaner::cli {

// A command line that cannot be carried out as written; exit status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Command { scan, clean, backups, restore, delete_set, help, version };

struct MySQLConnection {
    std::string host;
    std::string port = "3306";
    std::string database;
    std::string user;
    std::optional<std::string> password_file;
};

struct Options {
    Command command = Command::help;
    // Exactly one of the two for every command but help and version.
    std::optional<std::string> sqlite_file;
    std::optional<MySQLConnection> mysql;
    bool entries = false;
    bool json = false;
    bool yes = false;
    std::optional<std::string> backup_folder;
    std::optional<std::string> set_stamp;
    std::optional<std::string> language;
    // help COMMAND: the command it is about.
    std::optional<Command> help_topic;
};

// The name a command is typed as.
std::string_view command_name(Command command);

// The usage text --help prints; the manual page says the same.
extern const std::string_view kUsageText;

// What help COMMAND prints: the command's usage line, what it does and its options.
std::string command_help(Command command);

// Reads the arguments (UTF-8, without the program's name); UsageError, in `language`, for
// anything else.
Options parse_command_line(const std::vector<std::string>& arguments,
                           std::string_view language = "en");

}  // namespace library_cleaner::cli
