#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace library_cleaner::cli {

enum class Stream { out, error };

// Whether standard input, or the stream, is a terminal (a console on Windows).
bool input_is_terminal();
bool is_terminal(Stream stream);

// Text written to standard output that did not reach it; `what` is the system's reason. `done`
// says what the command did all the same, for standard error.
class OutputLost : public std::runtime_error {
  public:
    explicit OutputLost(const std::string& reason, std::string done = {})
        : std::runtime_error(reason), done_(std::move(done)) {}
    const std::string& done() const noexcept { return done_; }

  private:
    std::string done_;
};

// Writes UTF-8 text: as UTF-16 to a Windows console, as the bytes themselves everywhere else.
// Throws OutputLost when standard output refuses it.
void write(Stream stream, std::string_view text);

// Flushes standard output; throws OutputLost when anything written to it was lost.
void flush_output();

// An environment variable as UTF-8; nothing when it is unset.
std::optional<std::string> environment_variable(const char* name);

// One line typed on the terminal, without its line break, as UTF-8; nothing at the end of input.
std::optional<std::string> read_line();

// `prompt` on standard error, then a line read like read_line but without echo; the terminal's
// echo comes back on every way out, Ctrl+C included.
std::optional<std::string> read_secret_line(std::string_view prompt);

// `text` with each maximal ill-formed subpart of invalid UTF-8 and each control character
// replaced by U+FFFD, so that names read from a database cannot steer the terminal.
std::string printable(std::string_view text);

// Columns `text` takes on a terminal: two for a wide character (East Asian, emoji), none for a
// mark that joins the one before, one for the rest.
std::size_t display_width(std::string_view printable_text);

}  // namespace library_cleaner::cli
