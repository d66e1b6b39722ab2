#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library_cleaner/models.h"
#include "library_cleaner/progress.h"

namespace library_cleaner::app {

// The window parts whose text comes from the message catalogue.
enum class Text {
    window_title,
    connection_frame,
    sqlite_file,
    browse,
    scan,
    clean,
    library_heading,
    entries_heading,
    orphans_heading,
    restore,
};

enum class Command { scan, clean, restore };

// The connection fields as typed, in UTF-8.
struct ConnectionFields {
    bool mysql = false;
    std::string sqlite_path;
    std::string host;
    std::string port;
    std::string database;
    std::string user;
    std::string password;
};

// One entry of the file chooser's type list: a name and a pattern such as "*.db".
struct FileFilter {
    std::string name;
    std::string pattern;
};

// The backup sets the Restore command offers, every text ready to show.
struct BackupSetList {
    std::string title;
    // Above the list: whose sets they are and where they lie.
    std::string prompt;
    // Date and time of the cleanup, entries, size on disk, libraries.
    std::array<std::string, 4> headings;
    std::vector<std::array<std::string, 4>> rows;
    std::size_t selected = 0;
    // The default button; "Other backup set…" opens the file chooser instead; "Delete…" asks
    // to delete the selected set.
    std::string restore_button;
    std::string other_button;
    std::string delete_button;
};

// What the user did in the list of backup sets.
struct BackupSetChoice {
    enum class Action { cancel, restore, other, remove };
    Action action = Action::cancel;
    // The row chosen for `restore` or `remove`.
    std::size_t row = 0;
};

// What a toolkit's window offers the command flow: widgets, boxes and a timer, no decisions.
// Every text is UTF-8. A view calls the flow's handlers from its own events.
class CleanerView {
  public:
    virtual ~CleanerView() = default;

    virtual std::string selected_language() const = 0;
    virtual ConnectionFields connection_fields() const = 0;
    virtual void set_sqlite_path(const std::string& path) = 0;

    virtual void set_text(Text part, const std::string& text) = 0;
    // The toolkit's own words (box buttons, file dialog) in `language`.
    virtual void set_toolkit_language(const std::string& language) = 0;
    // Shows the SQLite row or the MySQL row, never both.
    virtual void show_connection_row(bool mysql) = 0;
    virtual void set_enabled(Command command, bool enabled) = 0;
    virtual bool is_enabled(Command command) const = 0;
    virtual void set_status(const std::string& message) = 0;
    // The tree shows `result` without copying it; the view may keep it as long as it shows it.
    virtual void show_result(std::shared_ptr<const ScanResult> result) = 0;

    // While a command blocks the window: wait cursor, language timer paused, input dropped.
    // `phases` parts of the progress bar (1 for a scan); the bar hides again at the end, and
    // input that arrived meanwhile is dropped, never replayed.
    virtual void begin_command(int phases) = 0;
    virtual void show_progress(const Progress& progress) = 0;
    virtual void end_command() = 0;
    // Paints the window now, before a command blocks it.
    virtual void paint_now() = 0;

    virtual void show_error(const std::string& title, const std::string& message) = 0;
    virtual void show_information(const std::string& title, const std::string& message) = 0;
    // No is the default answer, and the one that closing the box gives.
    virtual bool ask_yes_no(const std::string& title, const std::string& question) = 0;
    // Opens in `folder` (empty: the toolkit's choice); nothing when the user cancels.
    virtual std::optional<std::string> choose_file(const std::vector<FileFilter>& filters,
                                                   const std::string& folder) = 0;
    // Shows `list` modally: a row per set, readable by screen readers, the selected one chosen;
    // Restore is the default button, Delete… acts on the selected row, Cancel is the toolkit's,
    // and closing the list cancels.
    virtual BackupSetChoice choose_backup_set(const BackupSetList& list) = 0;

    // Calls the flow's language check once after `milliseconds`.
    virtual void start_language_timer(int milliseconds) = 0;
};

}  // namespace library_cleaner::app
