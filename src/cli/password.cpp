/*
 * Reads the MySQL password for the command line from one of three sources in a fixed order: the
 * password file named in the connection options, then the environment value passed in, then the
 * caller's ask function. On POSIX the file is opened once, and the open descriptor is checked to
 * be a regular file that group and others cannot read before it is read whole. On Windows the file
 * is read without a mode check. Both readers keep only the first line, without a trailing carriage
 * return.
 */
#include "cli/password.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "library_cleaner/database.h"

namespace library_cleaner::cli {

namespace {

// Cuts at the first newline, or keeps everything when there is none, since find gives npos and
// substr up to npos takes the rest. One trailing '\r' is then dropped, so a file saved with CRLF
// gives "secret" and not "secret\r". An empty file gives an empty password.
std::string first_line(std::string content) {
    content = content.substr(0, content.find('\n'));
    if (!content.empty() && content.back() == '\r') content.pop_back();
    return content;
}

#ifdef _WIN32
// Files under a Windows user's profile are that user's by their folder's access rules; their
// lists of rules are not read here.
std::string read_password_file(const std::string& name) {
    // The name's bytes are taken as UTF-8 through a u8string, so a name with non-ASCII characters
    // opens the file it spells.
    const std::u8string utf8(name.begin(), name.end());
    std::ifstream file(std::filesystem::path(utf8), std::ios::binary);
    if (!file) throw DatabaseError("Cannot read the password file: " + name);
    return first_line(std::string(std::istreambuf_iterator<char>(file), {}));
}
#else
// Owns a file descriptor and closes it when it leaves scope, so each throw below still closes the
// file. A negative value from a failed open is never closed. Copying is deleted so that one
// descriptor is closed once.
class Descriptor {
  public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

// The mode is read from the open file itself, so that the file checked is the file read.
std::string read_password_file(const std::string& name) {
    // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY keeps a terminal device
    // from becoming the controlling terminal.
    const Descriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        throw DatabaseError("Cannot read the password file " + name + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw UsageError("The password file is not a regular file: " + name);
    }
    // Any group or other read bit refuses the file, so 0640 and 0644 fail while 0600 and 0400
    // pass. Write or execute bits for others are not looked at here.
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        throw UsageError("The password file may be read by others than its owner: " + name +
                         " (make it private with chmod 600)");
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t read = ::read(file.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried, not reported as a failure.
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) {
            throw DatabaseError("Cannot read the password file " + name + ": " +
                                std::strerror(errno));
        }
        if (read == 0) break;
        content.append(buffer, static_cast<std::size_t>(read));
    }
    return first_line(std::move(content));
}
#endif

}  // namespace

std::string mysql_password(const MySQLConnection& connection,
                           const std::optional<std::string>& environment,
                           const std::function<std::optional<std::string>()>& ask) {
    // The file takes precedence even when the environment value is set. ask is called only when
    // neither is there, and a nullopt from it gives an empty password.
    if (connection.password_file) return read_password_file(*connection.password_file);
    if (environment) return *environment;
    return ask().value_or("");
}

}  // namespace library_cleaner::cli
