#include "app/cleaner_app.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/port_number.h"
#include "library_cleaner/backup_set_files.h"
#include "library_cleaner/backup_sets.h"
#include "library_cleaner/cleaner.h"
#include "library_cleaner/failure_message.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/mysql_database.h"
#include "library_cleaner/progress.h"
#include "library_cleaner/restore.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/size_text.h"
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

// The sets in `folder`; the status line (through `show`) names each file passed over and why.
std::vector<BackupSetSummary> listed_sets(const std::function<void(const std::string&)>& show,
                                          const std::string& language, const fs::path& folder) {
    std::vector<SkippedBackupFile> skipped;
    std::vector<BackupSetSummary> sets = list_backup_sets(folder, &skipped);
    std::string told;
    for (const SkippedBackupFile& file : skipped) {
        if (!told.empty()) told += "; ";
        told += text(language, "skipped",
                     {{"file", native_utf8(file.file)},
                      {"reason", text(language, skipped_reason_key(file.reason))}});
    }
    if (!told.empty()) show(told);
    return sets;
}

// What the status line says while a command is in `progress`.
using StatusText = std::function<std::string(const Progress& progress)>;

// While a command blocks the view; the view's end runs on every way out. Each phase the work
// enters puts its own text into the status line, on screen at once, since the window does not
// paint by itself while it is blocked.
class CommandScope {
  public:
    CommandScope(CleanerView& view, int phases, std::function<void(const std::string&)> show,
                 StatusText status, Progress first)
        : view_(view),
          show_(std::move(show)),
          status_(std::move(status)),
          last_(first),
          shown_(status_(first)) {
        view_.begin_command(phases);
    }
    ~CommandScope() { view_.end_command(); }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

    ProgressCallback callback() {
        return [this](const Progress& progress) {
            const bool new_phase = progress.phase != last_.phase;
            last_ = progress;
            if (new_phase || waiting_) {
                std::string told = status_(progress);
                if (waiting_ || told != shown_) show_status(std::move(told));
            }
            waiting_ = false;
            view_.show_progress(progress);
        };
    }

    // Another program holds the database, and the connection waits for it; the next progress
    // report puts the phase's text back.
    void waiting(const std::string& text) {
        if (!waiting_) show_status(text);
        waiting_ = true;
        // The same position again: the bar stays, and the window keeps answering the system.
        view_.show_progress(last_);
    }

    // The work is done; a wait that no progress report followed leaves the line as before it.
    void finish() {
        if (waiting_) show_status(status_(last_));
        waiting_ = false;
    }

  private:
    void show_status(std::string text) {
        show_(text);
        shown_ = std::move(text);
        view_.paint_now();
    }

    CleanerView& view_;
    std::function<void(const std::string&)> show_;
    StatusText status_;
    Progress last_;
    std::string shown_;
    bool waiting_ = false;
};

// The status line says so while `database` waits for another program's lock.
void report_waits(Database& database, const std::string& language, CommandScope& command) {
    database.report_waits(
        [&command, waiting = text(language, "status_waiting")] { command.waiting(waiting); });
}

// The status line's text for each phase of a cleanup or a restore.
std::string phase_status(const std::string& language, const Progress& progress) {
    switch (progress.phase) {
        case ProgressPhase::scan:
            return text(language, "status_checking");
        case ProgressPhase::copy:
        case ProgressPhase::report:
            return text(language, "status_backup");
        case ProgressPhase::deletions:
            return text(language, "status_removing", {{"orphans", progress.total}});
        case ProgressPhase::commit:
            return text(language, "status_saving");
        case ProgressPhase::restore:
            break;
    }
    return text(language, "status_restoring", {{"entries", progress.total}});
}

// Every command off while one runs.
void disable_commands(CleanerView& view) {
    for (Command command : {Command::scan, Command::clean, Command::restore}) {
        view.set_enabled(command, false);
    }
}

// The local time of a cleanup as the stamp of its set has it, "YYYYmmdd-HHMMSS-ffffff".
std::string set_time(const std::string& language, std::string_view stamp) {
    const auto part = [&](std::size_t from, std::size_t length) {
        return stamp.substr(from, length);
    };
    return text(language, "set_time",
                {{"year", part(0, 4)},
                 {"month", part(4, 2)},
                 {"day", part(6, 2)},
                 {"hour", part(9, 2)},
                 {"minute", part(11, 2)},
                 {"second", part(13, 2)}});
}

std::string joined(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
    return all;
}

// The stamp that every file of a backup set carries at the end of its name.
std::string stamp_of(const fs::path& file) {
    const std::u8string stem = file.stem().u8string();
    constexpr std::size_t stamp_length = std::string_view("YYYYmmdd-HHMMSS-ffffff").size();
    if (stem.size() >= stamp_length) {
        const std::string stamp(stem.end() - stamp_length, stem.end());
        if (valid_stamp(stamp)) return stamp;
    }
    throw DatabaseError("Not a file of a backup set: " + native_utf8(file));
}

}  // namespace

CleanerApp::CleanerApp(CleanerView& view) : view(view) {
    view.set_enabled(Command::restore, true);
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
        {Text::restore, "restore"},
    };
    _last_language = selected;
    for (const auto& [part, key] : texts) view.set_text(part, text(selected, key));
    view.set_toolkit_language(selected);
    _show_status(text(selected, "ready"));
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
    const std::uint64_t changes_before = _changes;
    disable_commands(view);
    _show_status(text(selected, "scanning"));
    view.paint_now();
    bool scanned = false;
    _guarded(selected, [&] {
        CommandScope command(view, 1, _status_setter(),
                             [&](const Progress&) { return text(selected, "scanning"); },
                             {ProgressPhase::scan, 0, 1});
        ScanResult result;
        {
            const std::unique_ptr<Database> database = _database(true);
            report_waits(*database, selected, command);
            const DatabaseScope scope(*database);
            result = scan_libraries(*scope, command.callback());
        }
        last_result = std::make_shared<const ScanResult>(std::move(result));
        _scanned_at = changes_before;
        view.show_result(last_result);
        _show_status(text(selected, "finished",
                          {{"libraries", last_result->library_count()},
                           {"tracks", last_result->tracks_count},
                           {"orphans", last_result->orphan_count()}}));
        scanned = true;
    });
    // A field changed while the scan blocked the window (a screen reader can still set one):
    // the records are of the database scanned, not of the one the fields now name.
    _enable_commands(scanned ? last_result->orphan_count() > 0 : clean_was_enabled, changes_before);
}

void CleanerApp::_enable_commands(bool clean, std::uint64_t changes) {
    view.set_enabled(Command::clean, clean && _changes == changes);
    view.set_enabled(Command::scan, true);
    view.set_enabled(Command::restore, true);
    _forget_renamed_scan();
}

void CleanerApp::_forget_renamed_scan() {
    if (!last_result || _scanned_at == _changes) return;
    // The fields name another database than the one scanned: its libraries must not read as the
    // contents of this one. The tree empties, and the summary goes with it.
    last_result.reset();
    view.show_result(nullptr);
    _show_status(text(_last_language.value_or(view.selected_language()), "ready"));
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
    // The fields changed while the box was open: the count asked about is of another database.
    if (!view.is_enabled(Command::clean)) return;
    disable_commands(view);
    // The box is gone, the buttons show disabled and the status line says what goes on before
    // the cleanup blocks the window.
    _show_status(text(selected, "status_checking"));
    view.paint_now();
    bool cleaned = false;
    _guarded(selected, [&] {
        CleanupResult result;
        {
            CommandScope command(
                view, cleanup_phases, _status_setter(),
                [&](const Progress& progress) { return phase_status(selected, progress); },
                {ProgressPhase::scan, 0, 1});
            const std::unique_ptr<Database> database = _database(false);
            report_waits(*database, selected, command);
            const DatabaseScope scope(*database);
            result = clean_orphaned_entries(*scope, default_backup_directory(), command.callback());
        }
        const std::string backup = result.backup_files.empty()
                                       ? std::string("-")
                                       : native_utf8(result.backup_files.back().parent_path());
        const std::string told =
            text(selected, "cleaned", {{"deleted", result.deleted}, {"backup", backup}});
        // The line no longer says the work goes on while the box tells how it ended.
        _show_status(told);
        view.show_information(title, told);
        cleaned = true;
    });
    if (cleaned) _run_scan();
    view.set_enabled(Command::scan, true);
    view.set_enabled(Command::restore, true);
    _forget_renamed_scan();
}

void CleanerApp::_restore() {
    if (!view.is_enabled(Command::restore)) return;
    const std::string selected = view.selected_language();
    const std::string title = text(selected, "restore_title");
    const bool clean_was_enabled = view.is_enabled(Command::clean);
    const std::uint64_t changes_before = _changes;
    // Which database the fields name, and the sets in the folder; the connection may take a
    // while to answer, so the window blocks as for a scan.
    disable_commands(view);
    view.paint_now();
    std::optional<DatabaseOrigin> target;
    std::vector<BackupSetSummary> sets;
    _guarded(selected, [&] {
        CommandScope command(view, 1, _status_setter(),
                             [before = _status](const Progress&) { return before; },
                             {ProgressPhase::scan, 0, 1});
        {
            const std::unique_ptr<Database> database = _database(true);
            report_waits(*database, selected, command);
            const DatabaseScope scope(*database);
            target = scope->origin();
        }
        command.finish();
        sets = listed_sets(_status_setter(), selected, default_backup_directory());
    });
    _enable_commands(clean_was_enabled, changes_before);
    if (!target) return;

    std::optional<BackupSetSummary> chosen;
    _guarded(selected, [&] { chosen = _pick_backup_set(selected, *target, sets); });
    if (!chosen) return;
    const bool same = chosen->origin && chosen->origin->same_database(*target);
    if (!same) {
        const std::string question =
            chosen->origin ? text(selected, "other_origin",
                                  {{"origin", chosen->origin->shown}, {"database", target->shown}})
                           : text(selected, "unknown_origin", {{"database", target->shown}});
        if (!view.ask_yes_no(title, question)) return;
    }
    if (!view.ask_yes_no(title, text(selected, "restore_confirm",
                                     {{"entries", chosen->entries},
                                      {"date", set_time(selected, chosen->stamp)},
                                      {"database", target->shown}}))) {
        return;
    }
    // A field changed while a box was open: the question was about another database.
    if (_changes != changes_before) return;
    if (_put_back(selected, *chosen, *target)) {
        _run_scan();
    } else {
        // A failure on a table that cannot roll back may have left rows put back; the shown
        // scan may be out of date, so Clean waits for the next one.
        _enable_commands(false, changes_before);
    }
}

std::optional<BackupSetSummary> CleanerApp::_pick_backup_set(const std::string& language,
                                                             const DatabaseOrigin& target,
                                                             std::vector<BackupSetSummary> sets) {
    const std::string title = text(language, "restore_title");
    const std::string folder = native_utf8(default_backup_directory());
    std::size_t selected = 0;
    bool deleted = false;
    // The list shows again after each deletion, with what is left.
    for (;;) {
        std::vector<BackupSetSummary> own;
        std::ranges::copy_if(sets, std::back_inserter(own), [&](const BackupSetSummary& set) {
            return set.origin && set.origin->same_database(target);
        });
        // The user deleted the last one: nothing more to show.
        if (own.empty() && deleted) return std::nullopt;
        if (own.empty()) {
            view.show_information(title, text(language, "no_sets", {{"folder", folder}}));
            // A set of a database that has moved since is still the user's to put back.
            const std::size_t others = sets.size();
            if (others == 0 ||
                !view.ask_yes_no(title, text(language, "foreign_sets", {{"sets", others}}))) {
                return std::nullopt;
            }
            return _choose_backup_set_file(language);
        }
        BackupSetList list{
            title,
            text(language, "restore_list", {{"database", target.shown}, {"folder", folder}}),
            {text(language, "cleaned_at"), text(language, "entries"), text(language, "size"),
             text(language, "libraries")},
            {},
            std::min(selected, own.size() - 1),
            text(language, "restore_button"),
            text(language, "other_set"),
            text(language, "delete_set")};
        for (const BackupSetSummary& set : own) {
            list.rows.push_back({set_time(language, set.stamp),
                                 set.committed
                                     ? set.entries.str()
                                     : text(language, "unfinished", {{"entries", set.entries}}),
                                 size_text(language, set.size), joined(set.libraries)});
        }
        const BackupSetChoice choice = view.choose_backup_set(list);
        switch (choice.action) {
            case BackupSetChoice::Action::restore:
                if (choice.row < own.size()) return own[choice.row];
                return std::nullopt;
            case BackupSetChoice::Action::other:
                return _choose_backup_set_file(language);
            case BackupSetChoice::Action::remove:
                if (choice.row >= own.size()) return std::nullopt;
                _delete_set(language, own[choice.row]);
                deleted = true;
                selected = choice.row;
                sets = list_backup_sets(default_backup_directory());
                break;
            case BackupSetChoice::Action::cancel:
                return std::nullopt;
        }
    }
}

void CleanerApp::_delete_set(const std::string& language, const BackupSetSummary& set) {
    // No is the default: a set once gone cannot put its entries back.
    if (!view.ask_yes_no(text(language, "delete_title"),
                         text(language, "delete_confirm",
                              {{"date", set_time(language, set.stamp)},
                               {"size", size_text(language, set.size)}}))) {
        return;
    }
    delete_backup_set(set.folder, set.stamp);
}

std::optional<BackupSetSummary> CleanerApp::_choose_backup_set_file(const std::string& language) {
    const std::vector<FileFilter> filters = {{text(language, "set_files"), "deleted-rows-*.sql"},
                                             {text(language, "all_files"), "*.*"}};
    const std::optional<std::string> file =
        view.choose_file(filters, native_utf8(default_backup_directory()));
    if (!file) return std::nullopt;
    const fs::path path = path_from_utf8(*file);
    const std::string stamp = stamp_of(path);
    for (BackupSetSummary& set : listed_sets(_status_setter(), language, path.parent_path())) {
        if (set.stamp == stamp) return std::move(set);
    }
    throw DatabaseError("Not a file of a backup set: " + native_utf8(path));
}

bool CleanerApp::_put_back(const std::string& language, const BackupSetSummary& set,
                           const DatabaseOrigin& target) {
    disable_commands(view);
    // The boxes are gone, the buttons show disabled and the status line says what goes on before
    // the restore blocks the window.
    _show_status(text(language, "status_restoring", {{"entries", set.entries}}));
    view.paint_now();
    bool restored = false;
    _guarded(language, [&] {
        RestoreResult result;
        {
            CommandScope command(
                view, 1, _status_setter(),
                [&](const Progress& progress) { return phase_status(language, progress); },
                {ProgressPhase::restore, 0, 1});
            const std::unique_ptr<Database> database = _database(false);
            report_waits(*database, language, command);
            const DatabaseScope scope(*database);
            // The fields name the same database, but the file or server behind them may be
            // another one than the one asked about.
            if (!scope->origin().same_database(target)) {
                throw DatabaseError("The database is no longer the one the question named: " +
                                    target.shown);
            }
            result = restore_backup_set(*scope, set.folder, set.stamp, command.callback());
        }
        const std::string told = result.restored == 0
                                     ? text(language, "restored_nothing", {{"kept", result.kept}})
                                     : text(language, "restored",
                                            {{"restored", result.restored}, {"kept", result.kept}});
        _show_status(told);
        view.show_information(text(language, "restore_title"), told);
        restored = true;
    });
    return restored;
}

void CleanerApp::_connection_changed() {
    ++_changes;
    view.set_enabled(Command::clean, false);
    // While a command runs, its end does it, so that the line keeps saying what goes on.
    if (view.is_enabled(Command::scan)) _forget_renamed_scan();
}

void CleanerApp::_show_status(const std::string& message) {
    _status = message;
    view.set_status(message);
}

std::function<void(const std::string&)> CleanerApp::_status_setter() {
    return [this](const std::string& message) { _show_status(message); };
}

void CleanerApp::_guarded(const std::string& language, const std::function<void()>& command) {
    std::string failure;
    try {
        command();
        return;
    } catch (const std::exception&) {
        failure = failure_message(language, std::current_exception());
    } catch (...) {
        failure = "An unexpected error occurred.";
    }
    // The status line first, on screen, so that it never still says the command runs.
    _show_status(failure);
    view.paint_now();
    view.show_error(text(language, "error"), failure);
}

}  // namespace library_cleaner::app
