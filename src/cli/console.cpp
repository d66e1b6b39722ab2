/*
 * Handles the command-line program's terminal input and output: UTF-8 writes that go as UTF-16 to
 * a Windows console and as bytes elsewhere, line and password reads, environment variables, and
 * the cleaning and measuring of text shown in columns. A failed write to standard output raises
 * OutputLost, so a caller can tell that a document did not arrive. Password reads switch echo off
 * through a scope object; its destructor, and on POSIX a signal handler, put the terminal back.
 * display_width is meant for text that printable has already cleaned.
 */
#include "cli/console.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <locale.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "library_cleaner/utf8.h"

namespace library_cleaner::cli {

namespace {

std::FILE* file_of(Stream stream) {
    return stream == Stream::out ? stdout : stderr;
}

void write_bytes(std::FILE* file, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        // Only a loss on standard output becomes OutputLost, carrying the system's reason; a
        // failure on standard error gets a plain error.
        if (file == stdout) throw OutputLost(std::strerror(errno));
        throw std::runtime_error("Cannot write the output");
    }
}

#ifdef _WIN32
HANDLE handle_of(Stream stream) {
    return GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    // The first call, with no buffer, returns the number of UTF-16 units needed; the second call
    // fills a string of that size.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    // Uses the same two-call sizing as widen, in the other direction.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

// The console's echo and line mode as they were, put back on every way out.
class ConsoleModeScope {
  public:
    // Clears the given mode bits, such as ENABLE_ECHO_INPUT, for the scope's lifetime; with 0 the
    // mode stays as it is.
    ConsoleModeScope(HANDLE input, DWORD clear) : input_(input) {
        GetConsoleMode(input_, &mode_);
        SetConsoleMode(input_, mode_ & ~clear);
    }
    ~ConsoleModeScope() { SetConsoleMode(input_, mode_); }
    ConsoleModeScope(const ConsoleModeScope&) = delete;
    ConsoleModeScope& operator=(const ConsoleModeScope&) = delete;

  private:
    HANDLE input_;
    DWORD mode_ = 0;
};

std::optional<std::string> read_console_line(DWORD clear_mode, std::string_view prompt = {}) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    ConsoleModeScope scope(input, clear_mode);
    if (!prompt.empty()) write(Stream::error, prompt);
    std::wstring line;
    for (;;) {
        wchar_t buffer[256];
        DWORD read = 0;
        // A failed or empty read ends input when nothing has been read yet; if some text was
        // already read, that text is returned as the last line.
        if (!ReadConsoleW(input, buffer, 256, &read, nullptr) || read == 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        line.append(buffer, read);
        // A console read may return less than a line, so pieces are gathered until a line break
        // arrives.
        if (line.find(L'\n') != std::wstring::npos) break;
        // Ctrl+Z at the start of a line is the console's end of input.
        if (line == L"\x1a") return std::nullopt;
    }
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    return narrow(line);
}
#else
// This is global because the signal handler has no other way to reach the settings it must put
// back; EchoOffScope fills it before installing any handler.
termios saved_terminal;

// Ctrl+C while the echo is off: echo back on, then the signal's own end.
extern "C" void restore_echo_and_reraise(int signal_number) {
    // Resetting the handler to the default and raising again ends the process as the signal itself
    // would, with the exit status a shell expects.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class EchoOffScope {
  public:
    EchoOffScope() {
        if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
            throw std::runtime_error("Cannot read the terminal's settings");
        }
        // The handlers go in before echo goes off, so a signal after the change finds them ready;
        // one that arrives earlier only restores unchanged settings.
        struct sigaction action {};
        action.sa_handler = restore_echo_and_reraise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &action, &previous_[i]);
        }
        termios quiet = saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the line break of Enter, so the next output starts on a new line
        // while the typed secret stays hidden.
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOffScope() {
        // The terminal is restored first and the old handlers after, so there is no moment with
        // echo off and no handler to turn it back on.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &previous_[i], nullptr);
        }
    }
    EchoOffScope(const EchoOffScope&) = delete;
    EchoOffScope& operator=(const EchoOffScope&) = delete;

  private:
    // Holds one saved action per entry of kEndingSignals, in the same order.
    struct sigaction previous_[std::size(kEndingSignals)]{};
};
#endif

}  // namespace

bool input_is_terminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return ::isatty(STDIN_FILENO) == 1;
#endif
}

bool is_terminal(Stream stream) {
#ifdef _WIN32
    return is_console(handle_of(stream));
#else
    return ::isatty(stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO) == 1;
#endif
}

void flush_output() {
    // The error flag also keeps a failure of an earlier flush that a buffered write made.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // errno is still 0 when only the error flag reports a loss from an earlier buffered write;
        // EIO is reported then.
        throw OutputLost(std::strerror(errno != 0 ? errno : EIO));
    }
}

void write(Stream stream, std::string_view text) {
    std::FILE* file = file_of(stream);
#ifdef _WIN32
    const HANDLE handle = handle_of(stream);
    if (is_console(handle)) {
        // Flushes what the C stream has buffered, so that earlier output appears before this
        // console write, which does not go through the stream.
        std::fflush(file);
        const std::wstring wide = widen(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    write_bytes(file, text);
    // Standard error is flushed on each write so that a prompt shows before read_line waits.
    if (stream == Stream::error) std::fflush(file);
}

std::optional<std::string> environment_variable(const char* name) {
#ifdef _WIN32
    // The narrow environment is in the ANSI code page, which cannot hold every text.
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide.c_str());
    if (value == nullptr) return std::nullopt;
    return narrow(value);
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

std::optional<std::string> read_line() {
    // Whatever standard output holds reaches the screen before the program waits for input.
    std::fflush(stdout);
#ifdef _WIN32
    // With a clear mode of 0 the console keeps its echo and line mode, and ReadConsoleW returns
    // the typed text as UTF-16 whatever the code page.
    if (input_is_terminal()) return read_console_line(0);
#endif
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // A line ended by CR LF, such as one from a piped Windows text file, loses its CR too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> read_secret_line(std::string_view prompt) {
    // The echo goes off before the prompt shows: setting the terminal drops what was typed
    // before, so a password typed as soon as the prompt appears must come after that.
#ifdef _WIN32
    return read_console_line(ENABLE_ECHO_INPUT, prompt);
#else
    // EchoOffScope throws before changing anything when the settings of standard input cannot be
    // read.
    const EchoOffScope echo_off;
    write(Stream::error, prompt);
    return read_line();
#endif
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(text, i, code_point);
        // C0 controls (tab and newline included), DEL and C1 controls are all replaced: a,
        // newline, b becomes a, U+FFFD, b.
        const bool control = code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
        if (length == 0 || control) {
            out += "\xEF\xBF\xBD";
            // A length of 0 marks ill-formed input; ill_formed_length gives the byte count of the
            // maximal subpart, so each such subpart yields one U+FFFD.
            i += length == 0 ? ill_formed_length(text, i) : length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

namespace {

// An inclusive range of code points.
struct Range {
    char32_t first, last;
};
// Where the C library has no width tables (Windows): the blocks of East Asian wide and
// full-width characters and of emoji, two columns each, and the marks that join the character
// before them, none.
constexpr std::array<Range, 14> kWide = {{{0x1100, 0x115F},
                                          {0x2E80, 0x303E},
                                          {0x3041, 0x33FF},
                                          {0x3400, 0x4DBF},
                                          {0x4E00, 0x9FFF},
                                          {0xA000, 0xA4CF},
                                          {0xAC00, 0xD7A3},
                                          {0xF900, 0xFAFF},
                                          {0xFE30, 0xFE4F},
                                          {0xFF00, 0xFF60},
                                          {0xFFE0, 0xFFE6},
                                          {0x1F300, 0x1F64F},
                                          {0x1F900, 0x1F9FF},
                                          {0x20000, 0x3FFFD}}};
constexpr std::array<Range, 5> kJoining = {
    {{0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}}};

bool in(const auto& ranges, char32_t code_point) {
    return std::ranges::any_of(ranges, [&](const Range& range) {
        return code_point >= range.first && code_point <= range.last;
    });
}

int table_width(char32_t code_point) {
    // Joining marks are checked before wide blocks. Example: U+4E2D gives 2, U+0301 gives 0, and a
    // gives 1.
    if (in(kJoining, code_point)) return 0;
    return in(kWide, code_point) ? 2 : 1;
}

#ifndef _WIN32
// The C library's widths under a UTF-8 locale of the program's own, whatever locale the user
// runs in: the text is decoded here, only the width is asked for.
class Utf8Widths {
  public:
    // newlocale returns a null locale_t where C.UTF-8 is missing, and widths then come from the
    // built-in tables.
    Utf8Widths() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
    ~Utf8Widths() {
        if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
    }
    Utf8Widths(const Utf8Widths&) = delete;
    Utf8Widths& operator=(const Utf8Widths&) = delete;

    int width(char32_t code_point) const {
        if (locale_ == static_cast<locale_t>(nullptr)) return table_width(code_point);
        // uselocale switches only the calling thread's locale, and the previous one is put back
        // straight away.
        const locale_t previous = uselocale(locale_);
        const int columns = wcwidth(static_cast<wchar_t>(code_point));
        uselocale(previous);
        // An unassigned code point takes the one column of the replacement a terminal draws.
        return columns < 0 ? 1 : columns;
    }

  private:
    locale_t locale_;
};
#endif

int columns_of(char32_t code_point) {
#ifdef _WIN32
    return table_width(code_point);
#else
    // Built once, on the first call, and freed at program exit.
    static const Utf8Widths widths;
    return widths.width(code_point);
#endif
}

}  // namespace

std::size_t display_width(std::string_view printable_text) {
    std::size_t width = 0;
    std::size_t i = 0;
    while (i < printable_text.size()) {
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(printable_text, i, code_point);
        // An ill-formed subpart counts as one column, the width of the single U+FFFD that
        // printable puts in its place.
        if (length == 0) {
            ++width;
            i += ill_formed_length(printable_text, i);
            continue;
        }
        // Example: "中a" takes 2 + 1 = 3 columns.
        width += static_cast<std::size_t>(columns_of(code_point));
        i += length;
    }
    return width;
}

}  // namespace library_cleaner::cli
