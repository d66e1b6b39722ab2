#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cleaner_view.h"
#include "app/window_values.h"

namespace test_support {

// A view without widgets: it keeps what the flow shows, writes every call into `calls` in the
// flow's order, and answers the boxes and the file chooser from the test's script.
class RecordingView final : public library_cleaner::app::CleanerView {
  public:
    using Command = library_cleaner::app::Command;
    using Text = library_cleaner::app::Text;

    std::string selected_language() const override;
    library_cleaner::app::ConnectionFields connection_fields() const override;
    void set_sqlite_path(const std::string& path) override;
    void set_text(Text part, const std::string& text) override;
    void set_toolkit_language(const std::string& language) override;
    void show_connection_row(bool mysql) override;
    void set_enabled(Command command, bool enabled) override;
    bool is_enabled(Command command) const override;
    void set_status(const std::string& message) override;
    void show_result(std::shared_ptr<const library_cleaner::ScanResult> result) override;
    void begin_command(int phases) override;
    void show_progress(const library_cleaner::Progress& progress) override;
    void end_command() override;
    void paint_now() override;
    void show_error(const std::string& title, const std::string& message) override;
    void show_information(const std::string& title, const std::string& message) override;
    bool ask_yes_no(const std::string& title, const std::string& question) override;
    std::optional<std::string> choose_file(
        const std::vector<library_cleaner::app::FileFilter>& filters,
        const std::string& folder) override;
    library_cleaner::app::BackupSetChoice choose_backup_set(
        const library_cleaner::app::BackupSetList& list) override;
    void start_language_timer(int milliseconds) override;

    // Adds a call, or something the test did among the flow's calls.
    void note(const std::string& call);
    // The calls after the last one that is `call`, or all of them without it.
    std::vector<std::string> calls_after(const std::string& call) const;

    // What the user chose and typed.
    std::string language{library_cleaner::app::languages.front()};
    library_cleaner::app::ConnectionFields fields = library_cleaner::app::connection_defaults();
    // Answers to the confirmation, first first; none left is No, as closing the box.
    std::deque<bool> answers;
    std::optional<std::string> chosen_file;
    // The answer to the list of backup sets; Cancel unless the test says otherwise. Answers to
    // successive lists come first from `set_choices`, first first.
    library_cleaner::app::BackupSetChoice set_choice;
    std::deque<library_cleaner::app::BackupSetChoice> set_choices;

    // What the view shows.
    std::vector<std::string> calls;
    std::map<Text, std::string> texts;
    std::string status;
    std::string toolkit_language;
    bool mysql_row = false;
    std::map<Command, bool> enabled;
    std::shared_ptr<const library_cleaner::ScanResult> result;
    std::optional<int> timer_ms;
    // The last list of backup sets shown.
    std::optional<library_cleaner::app::BackupSetList> set_list;
    bool busy = false;

    // Looks at the view while a box or the file chooser is open.
    std::function<void()> on_box = [] {};
    // Runs after each change of the status line.
    std::function<void()> on_status = [] {};
};

}  // namespace test_support
