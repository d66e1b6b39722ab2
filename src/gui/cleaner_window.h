/*
 * Declares the Qt window that implements the application's view interface: the command flow reads
 * the connection fields and language through it, sets texts, switches command buttons, reports
 * progress and asks the user questions. `attach` sends the widgets' events back to that flow.
 * Every modal box and the file chooser go through the injected `Dialogs`, so tests can answer them
 * instead of a user. The busy state and the progress bar of a running command are held in
 * optionals, and a `CommandProgress` hides its bar again when it is destroyed.
 */
#pragma once

#include <QObject>
#include <QTimer>
#include <optional>

#include "app/cleaner_view.h"
#include "gui/busy_scope.h"
#include "gui/command_progress.h"
#include "gui/toolkit_translations.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace library_cleaner::app {
class CleanerApp;
}  // namespace library_cleaner::app

namespace library_cleaner::gui {

class Dialogs;
class ResultTree;
class StatusLine;

// The window in Qt: the widgets in `root`, laid out, and the toolkit's ways; the command flow
// decides everything else.
class CleanerWindow final : public QObject, public app::CleanerView {
  public:
    // `root` and `dialogs` are kept by reference, so both must outlive the window.
    CleanerWindow(QWidget& root, Dialogs& dialogs);
    ~CleanerWindow() override;

    // Hands the widgets' events to `flow`, which must outlive the window's events.
    void attach(app::CleanerApp& flow);

    std::string selected_language() const override;
    app::ConnectionFields connection_fields() const override;
    void set_sqlite_path(const std::string& path) override;
    void set_text(app::Text part, const std::string& text) override;
    void set_toolkit_language(const std::string& language) override;
    void show_connection_row(bool mysql) override;
    void set_enabled(app::Command command, bool enabled) override;
    bool is_enabled(app::Command command) const override;
    void set_status(const std::string& message) override;
    // The result arrives as a shared pointer to const data, so the tree can keep the scan's
    // records without copying them.
    void show_result(std::shared_ptr<const ScanResult> result) override;
    void begin_command(int phases) override;
    void show_progress(const Progress& progress) override;
    void end_command() override;
    void paint_now() override;
    void show_error(const std::string& title, const std::string& message) override;
    void show_information(const std::string& title, const std::string& message) override;
    bool ask_yes_no(const std::string& title, const std::string& question) override;
    // The view receives a list of `FileFilter`s, while `Dialogs::choose_file` takes one filter
    // string in QFileDialog's form, so the filters have to be joined into that form before the
    // call.
    std::optional<std::string> choose_file(const std::vector<app::FileFilter>& filters,
                                           const std::string& folder) override;
    app::BackupSetChoice choose_backup_set(const app::BackupSetList& list) override;
    void start_language_timer(int milliseconds) override;

  private:
    void _build();
    // Returns a reference rather than a pointer, so each command passed to it needs a button.
    QPushButton& button(app::Command command) const;

    QWidget& root;
    Dialogs& dialogs;
    // Owned by value; `start_language_timer` is the view call that drives it.
    QTimer language_check;
    ToolkitTranslations toolkit_translations;
    // Held only while a command runs and empty otherwise.
    std::optional<BusyScope> busy;
    // Engaging this shows the bar; resetting it destroys the `CommandProgress`, which hides the
    // bar and lays the window out again.
    std::optional<CommandProgress> progress;

    QComboBox* language = nullptr;
    QRadioButton* sqlite_button = nullptr;
    QRadioButton* mysql_button = nullptr;
    QLineEdit* sqlite_path = nullptr;
    QLineEdit* host = nullptr;
    QLineEdit* port = nullptr;
    QLineEdit* database_name = nullptr;
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
    StatusLine* status = nullptr;
    QProgressBar* progress_bar = nullptr;

    QGroupBox* connection = nullptr;
    QWidget* sqlite_frame = nullptr;
    QWidget* mysql_frame = nullptr;
    QLabel* sqlite_label = nullptr;
    QPushButton* browse_button = nullptr;
    QPushButton* scan_button = nullptr;
    QPushButton* clean_button = nullptr;
    QPushButton* restore_button = nullptr;
    ResultTree* tree = nullptr;
};

// Creates the window and runs the event loop until it is closed.
int run();

}  // namespace library_cleaner::gui
