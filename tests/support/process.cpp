/*
 * Runs programs as child processes for the tests on POSIX, either with piped standard streams
 * collected until they close or under a pseudo-terminal for interactive use. Both paths fork and
 * then call execve, using this process's environment with the caller's changes applied.
 * run_process writes any input, reads output and error until both close, and then reaps the child.
 * TerminalSession collects the terminal's output into screen_ and answers through type. finish or
 * the destructor ends the child, and the destructor kills it.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {

namespace {

std::vector<std::string> environment_with(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Any variable named in changes is dropped here, so a name mapped to no value disappears
        // and one with a value appears exactly once. For example, {A="1", B unset} replaces A and
        // removes B.
        if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (value) entries.push_back(name + "=" + *value);
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    // The pointers point into texts, which must outlive the returned vector.
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Returns only through exec. If execve fails, the child exits with 127 through _exit, which skips
// the atexit handlers and stream flushing it inherited.
[[noreturn]] void exec_in_child(const std::string& program, std::vector<std::string> arguments,
                                const EnvironmentChanges& environment) {
    // The program path doubles as argv[0]. execve does not search PATH, so it must be a path.
    arguments.insert(arguments.begin(), program);
    std::vector<std::string> variables = environment_with(environment);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(variables);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

int exit_status(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the child has ended within `patience`; it is left to be reaped.
bool ends_within(int pid, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    do {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so exit_status can still collect its status. The
        // check runs at least once and then every 100 ms.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            return true;
        }
        ::usleep(100'000);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const EnvironmentChanges& environment,
                          const std::optional<std::string>& input) {
    int out[2], error[2], in[2];
    // O_CLOEXEC keeps the pipe ends out of the program. dup2 copies carry no such flag, so only
    // the standard streams reach it.
    check(::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(error, O_CLOEXEC) == 0 &&
              ::pipe2(in, O_CLOEXEC) == 0,
          "pipe");
    const int pid = ::fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        // Without input the child reads /dev/null and sees end of file at once, instead of waiting
        // on the test's own stdin.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(input ? in[0] : null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(error[1], STDERR_FILENO);
        exec_in_child(program, arguments, environment);
    }
    ::close(out[1]);
    ::close(error[1]);
    ::close(in[0]);
    // The parent's copies of the child's ends are closed above, so each pipe reaches end of file
    // once the child is done with it. Closing in[1] below gives the child end of file on its
    // input.
    if (input) {
        // Small inputs only: the pipe holds them whole.
        check(::write(in[1], input->data(), input->size()) == static_cast<ssize_t>(input->size()),
              "write");
    }
    ::close(in[1]);
    ProcessResult result;
    pollfd streams[2] = {{out[0], POLLIN, 0}, {error[0], POLLIN, 0}};
    std::string* targets[2] = {&result.out, &result.error};
    // Both pipes are read together, so a child that fills one pipe while the parent waits on the
    // other cannot stall.
    int open_streams = 2;
    while (open_streams > 0) {
        check(::poll(streams, 2, -1) >= 0 || errno == EINTR, "poll");
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t read = ::read(streams[i].fd, buffer, sizeof buffer);
            // A read of 0 or an error counts as the stream's end. Its descriptor becomes -1, which
            // poll ignores.
            if (read > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(read));
            } else {
                ::close(streams[i].fd);
                streams[i].fd = -1;
                --open_streams;
            }
        }
    }
    // The child is reaped only after both streams have closed.
    result.status = exit_status(pid);
    return result;
}

TerminalSession::TerminalSession(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const EnvironmentChanges& environment) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    // The terminal is 40 rows by 120 columns, and terminal_ receives the controlling side.
    pid_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
    check(pid_ >= 0, "forkpty");
    if (pid_ == 0) exec_in_child(program, arguments, environment);
}

TerminalSession::~TerminalSession() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Reaps the killed child so it leaves no zombie.
        exit_status(pid_);
    }
    if (terminal_ >= 0) ::close(terminal_);
}

bool TerminalSession::read_some(std::chrono::milliseconds patience) {
    pollfd terminal = {terminal_, POLLIN, 0};
    // poll returns 0 on timeout and a negative value on failure, and both count as no new output.
    if (::poll(&terminal, 1, static_cast<int>(patience.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t read = ::read(terminal_, buffer, sizeof buffer);
    // The program's end closes the terminal's other side: EIO.
    if (read <= 0) return false;
    screen_.append(buffer, static_cast<std::size_t>(read));
    return true;
}

bool TerminalSession::wait_for(const std::string& text, std::chrono::seconds patience) {
    while (screen_.find(text) == std::string::npos) {
        // patience applies to each read, so the total wait can run longer while output keeps
        // arriving without the text.
        if (!read_some(patience)) return false;
    }
    return true;
}

void TerminalSession::type(const std::string& text) {
    check(::write(terminal_, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
          "write");
}

int TerminalSession::finish() {
    // Reads until the terminal closes or stays silent for a minute.
    while (read_some(std::chrono::seconds(60))) {
    }
    // Silent for a minute yet still running: it waits for input that never comes, so it is
    // ended and the test fails instead of hanging.
    if (!ends_within(pid_, std::chrono::seconds(10))) ::kill(pid_, SIGKILL);
    const int status = exit_status(pid_);
    // Cleared so the destructor neither kills nor waits for the child again.
    pid_ = -1;
    return status;
}

}  // namespace test_support
