#include "app/cleaner_app.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/port_number.h"
#include "library_cleaner/cleaner.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/mysql_database.h"
#include "library_cleaner/progress.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"

namespace library_cleaner::app {

namespace {

namespace fs = std::filesystem;

// How often the window looks whether another language was chosen.
constexpr int language_check_ms = 200;

constexpr int cleanup_phases = static_cast<int>(ProgressPhase::commit) + 1;

// The view's texts are UTF-8 on every platform; a narrow path is the ANSI code page on Windows.
fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string native_utf8(fs::path path) {
    const std::u8string text = path.make_preferred().u8string();
    return std::string(text.begin(), text.end());
}

// The folder that holds the file `path` names, made absolute.
std::string folder_of(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path_from_utf8(path), error);
    if (error) absolute = path_from_utf8(path);
    return native_utf8(absolute.lexically_normal().parent_path());
}

// While a command blocks the view; the view's end runs on every way out.
class CommandScope {
  public:
    CommandScope(CleanerView& view, int phases) : view_(view) { view_.begin_command(phases); }
    ~CommandScope() { view_.end_command(); }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

    ProgressCallback callback() {
        return [this](const Progress& progress) { view_.show_progress(progress); };
    }

  private:
    CleanerView& view_;
};

}  // namespace

CleanerApp::CleanerApp(CleanerView& view) : view(view) {
    view.set_enabled(Command::scan, true);
    view.set_enabled(Command::clean, false);
    _switch_database();
    _translate();
}

CleanerApp::~CleanerApp() = default;

void CleanerApp::_translate() {
    const std::string selected = view.selected_language();
    const std::pair<Text, std::string_view> texts[] = {
        {Text::window_title, "title"},
        {Text::connection_frame, "database"},
        {Text::sqlite_file, "sqlite_file"},
        {Text::browse, "browse"},
        {Text::scan, "scan"},
        {Text::clean, "clean"},
        {Text::library_heading, "library"},
        {Text::entries_heading, "entries"},
        {Text::orphans_heading, "orphans"},
    };
    for (const auto& [part, key] : texts) view.set_text(part, text(selected, key));
    view.set_toolkit_language(selected);
    view.set_status(text(selected, "ready"));
    view.start_language_timer(language_check_ms);
}

void CleanerApp::_watch_language() {
    const std::string selected = view.selected_language();
    if (_last_language != selected) {
        _last_language = selected;
        _translate();
    } else {
        view.start_language_timer(language_check_ms);
    }
}

void CleanerApp::_switch_database() {
    view.show_connection_row(view.connection_fields().mysql);
    _connection_changed();
}

void CleanerApp::_browse() {
    const std::string typed = view.connection_fields().sqlite_path;
    const std::string folder = typed.empty() ? _picked_folder : folder_of(typed);
    const std::vector<FileFilter> filters = {{"SQLite database", "*.db"}, {"All files", "*.*"}};
    if (std::optional<std::string> chosen = view.choose_file(filters, folder)) {
        view.set_sqlite_path(*chosen);
        _picked_folder = folder_of(*chosen);
        if (*chosen != typed) _connection_changed();
    }
}

std::unique_ptr<Database> CleanerApp::_database(bool read_only) {
    const ConnectionFields fields = view.connection_fields();
    if (!fields.mysql) {
        return std::make_unique<SQLiteDatabase>(path_from_utf8(fields.sqlite_path), read_only);
    }
    return std::make_unique<MySQLDatabase>(fields.host, port_number(fields.port), fields.database,
                                           fields.user, fields.password);
}

void CleanerApp::_scan() {
    // A press can reach a view after the button was disabled (a screen reader's is no input
    // event); the flow does not take it.
    if (view.is_enabled(Command::scan)) _run_scan();
}

void CleanerApp::_run_scan() {
    const std::string selected = view.selected_language();
    // Clean waits too: a press on it during the block would be carried out after it.
    const bool clean_was_enabled = view.is_enabled(Command::clean);
    view.set_enabled(Command::scan, false);
    view.set_enabled(Command::clean, false);
    view.set_status(text(selected, "scanning"));
    view.paint_now();
    bool scanned = false;
    _guarded(selected, [&] {
        CommandScope command(view, 1);
        ScanResult result;
        {
            const std::unique_ptr<Database> database = _database(true);
            const DatabaseScope scope(*database);
            result = scan_libraries(*scope, command.callback());
        }
        last_result = std::make_shared<const ScanResult>(std::move(result));
        view.show_result(last_result);
        view.set_status(text(selected, "finished",
                             {{"libraries", last_result->library_count()},
                              {"tracks", last_result->tracks_count},
                              {"orphans", last_result->orphan_count()}}));
        scanned = true;
    });
    view.set_enabled(Command::clean, scanned ? last_result->orphan_count() > 0 : clean_was_enabled);
    view.set_enabled(Command::scan, true);
}

void CleanerApp::_clean() {
    if (!view.is_enabled(Command::clean)) return;
    const std::string selected = view.selected_language();
    const std::string title = text(selected, "confirm_title");
    if (!last_result || last_result->orphan_count() == 0) {
        view.show_information(title, text(selected, "nothing"));
        return;
    }
    if (!view.ask_yes_no(title,
                         text(selected, "confirm", {{"orphans", last_result->orphan_count()}}))) {
        return;
    }
    view.set_enabled(Command::scan, false);
    view.set_enabled(Command::clean, false);
    // The box is gone and the buttons show disabled before the cleanup blocks the window.
    view.paint_now();
    bool cleaned = false;
    _guarded(selected, [&] {
        CleanupResult result;
        {
            CommandScope command(view, cleanup_phases);
            const std::unique_ptr<Database> database = _database(false);
            const DatabaseScope scope(*database);
            result = clean_orphaned_entries(*scope, default_backup_directory(), command.callback());
        }
        const std::string backup = result.backup_files.empty()
                                       ? std::string("-")
                                       : native_utf8(result.backup_files.back().parent_path());
        view.show_information(
            title, text(selected, "cleaned", {{"deleted", result.deleted}, {"backup", backup}}));
        cleaned = true;
    });
    if (cleaned) _run_scan();
    view.set_enabled(Command::scan, true);
}

void CleanerApp::_connection_changed() {
    view.set_enabled(Command::clean, false);
}

void CleanerApp::_guarded(const std::string& language, const std::function<void()>& command) {
    std::string failure;
    try {
        command();
        return;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "An unexpected error occurred.";
    }
    // The status line first, on screen, so that it never still says the command runs.
    view.set_status(failure);
    view.paint_now();
    view.show_error(text(language, "error"), failure);
}

}  // namespace library_cleaner::app
