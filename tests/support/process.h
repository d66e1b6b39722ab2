#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Changes to the environment a program starts with: a value sets, nothing removes.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

struct ProcessResult {
    int status = -1;  // the exit status, or -1 when a signal ended the program
    std::string out;
    std::string error;
};

// Runs `program` with `arguments` to its end; standard input is `input` through a pipe, or
// /dev/null when there is none, and both outputs are pipes.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const EnvironmentChanges& environment = {},
                          const std::optional<std::string>& input = std::nullopt);

// A program on a pseudo-terminal of its own: standard input, output and error are the terminal,
// as for a person at a terminal.
class TerminalSession {
  public:
    TerminalSession(const std::string& program, const std::vector<std::string>& arguments,
                    const EnvironmentChanges& environment = {});
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Reads until the terminal has shown `text`; false when the program ended before or nothing
    // came for `patience`.
    bool wait_for(const std::string& text,
                  std::chrono::seconds patience = std::chrono::seconds(60));
    // Types `text` as keys.
    void type(const std::string& text);
    // Reads to the program's end and returns its exit status (-1 for a signal).
    int finish();
    // Everything the terminal has shown so far.
    const std::string& screen() const { return screen_; }

  private:
    bool read_some(std::chrono::milliseconds patience);

    int terminal_ = -1;
    int pid_ = -1;
    std::string screen_;
};

}  // namespace test_support
