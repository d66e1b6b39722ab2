#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/cleaner_view.h"
#include "library_cleaner/backup_sets.h"
#include "library_cleaner/database.h"
#include "library_cleaner/models.h"

namespace library_cleaner::app {

// The window's command flow, the same for every toolkit: it decides what is enabled when, which
// text goes where, and runs Scan and Clean through the core. Everything runs on the thread of
// the view, and a command blocks it until it returns. A view calls the handlers from its events.
class CleanerApp {
  public:
    // Scan enabled, Clean not, the row of the selected database kind, every text in the
    // selected language.
    explicit CleanerApp(CleanerView& view);
    virtual ~CleanerApp();
    CleanerApp(const CleanerApp&) = delete;
    CleanerApp& operator=(const CleanerApp&) = delete;

    // Every text in the selected language; the status line says it is ready.
    void _translate();
    // The language timer's call: translates when another language was chosen.
    void _watch_language();
    // The database kind changed: the other row shows, and Clean waits for a scan of it.
    void _switch_database();
    // The Browse button.
    void _browse();
    // The Scan button (and Enter in a connection field); nothing while Scan is disabled.
    void _scan();
    // The Clean button; nothing while Clean is disabled.
    void _clean();
    // The Restore button: lists the backup sets of the database the fields name, or opens one
    // of another database through the file chooser, and puts the chosen set back after a
    // question; then scans again. Nothing while Restore is disabled.
    void _restore();
    // Any connection field changed: the shown scan is of another database than the fields
    // name, so Clean waits for the next scan, and the tree and the summary of the scan go.
    void _connection_changed();

  protected:
    // A new, unopened connection built from the fields. Virtual so that tests can watch it.
    virtual std::unique_ptr<Database> _database(bool read_only = true);

    // The records of the last successful scan, shared with the view that shows them.
    std::shared_ptr<const ScanResult> last_result;

  private:
    void _run_scan();
    // The set the user picks: from the list of the sets of `target`, or through the file
    // chooser; nothing when the user cancels. Sets deleted from the list meanwhile are gone.
    std::optional<BackupSetSummary> _pick_backup_set(const std::string& language,
                                                     const DatabaseOrigin& target,
                                                     std::vector<BackupSetSummary> sets);
    // Deletes the set's files after a question naming its date and size.
    void _delete_set(const std::string& language, const BackupSetSummary& set);
    // A set of any origin, through the file chooser in the backup folder.
    std::optional<BackupSetSummary> _choose_backup_set_file(const std::string& language);
    // Puts `set` back into `target`, the database the fields name; true when it ran.
    bool _put_back(const std::string& language, const BackupSetSummary& set,
                   const DatabaseOrigin& target);
    // Scan and Restore on, Clean as `clean` says unless a field changed since `changes`.
    void _enable_commands(bool clean, std::uint64_t changes);
    // Lets go of the shown scan when a field changed since it was made.
    void _forget_renamed_scan();
    // The status line's text, kept so that a command can put it back.
    void _show_status(const std::string& message);
    std::function<void(const std::string&)> _status_setter();
    // Runs `command`; any failure goes to the status line, painted, then to the error box.
    void _guarded(const std::string& language, const std::function<void()>& command);

    CleanerView& view;
    std::optional<std::string> _last_language;
    // Counts connection field changes, so a command can tell whether one came while it ran.
    std::uint64_t _changes = 0;
    // The count of changes when the records of `last_result` were read.
    std::uint64_t _scanned_at = 0;
    // What the status line shows.
    std::string _status;
    // Where the file chooser last picked a file in this run (UTF-8).
    std::string _picked_folder;
};

}  // namespace library_cleaner::app
