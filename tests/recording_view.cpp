/*
 * Records every call the flow makes on the view: each override stores its argument in a public
 * field that the test reads, then logs a one-line description into `calls` through note. The
 * dialog methods run the on_box hook before they answer, and they answer from queues the test
 * filled, so a test can look at the view while a box is open. begin_command, show_progress,
 * end_command and start_language_timer check the busy flag with non-fatal expectations. A nested
 * command, an unbegun end, stray progress or a timer started mid-command therefore fails the test
 * but lets it run on.
 */
#include "recording_view.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_support {

namespace {

// Gives the word a command takes in the log. The switch has no default, so "?" covers a value
// outside the listed enumerators.
const char* name(library_cleaner::app::Command command) {
    switch (command) {
        case library_cleaner::app::Command::scan:
            return "scan";
        case library_cleaner::app::Command::clean:
            return "clean";
        case library_cleaner::app::Command::restore:
            return "restore";
    }
    return "?";
}

// Gives the word a phase takes in show_progress lines. As with name, "?" covers any value the
// switch does not list.
const char* phase_name(library_cleaner::ProgressPhase phase) {
    switch (phase) {
        case library_cleaner::ProgressPhase::scan:
            return "scan";
        case library_cleaner::ProgressPhase::copy:
            return "copy";
        case library_cleaner::ProgressPhase::report:
            return "report";
        case library_cleaner::ProgressPhase::deletions:
            return "deletions";
        case library_cleaner::ProgressPhase::commit:
            return "commit";
        case library_cleaner::ProgressPhase::restore:
            return "restore";
    }
    return "?";
}

}  // namespace

std::string RecordingView::selected_language() const {
    return language;
}

// Returns a copy of `fields`, so the flow reads whatever the test wrote there before the call.
library_cleaner::app::ConnectionFields RecordingView::connection_fields() const {
    return fields;
}

void RecordingView::set_sqlite_path(const std::string& path) {
    fields.sqlite_path = path;
    note("set_sqlite_path " + path);
}

// Only the latest text for each part is kept. The log line holds the text but not which part it
// went to.
void RecordingView::set_text(Text part, const std::string& text) {
    texts[part] = text;
    note("set_text " + text);
}

void RecordingView::set_toolkit_language(const std::string& language) {
    toolkit_language = language;
    note("set_toolkit_language " + language);
}

void RecordingView::show_connection_row(bool mysql) {
    mysql_row = mysql;
    note(std::string("show_connection_row ") + (mysql ? "mysql" : "sqlite"));
}

void RecordingView::set_enabled(Command command, bool on) {
    enabled[command] = on;
    note(std::string("set_enabled ") + name(command) + (on ? " on" : " off"));
}

// A command that never reached set_enabled has no entry and reads as disabled.
bool RecordingView::is_enabled(Command command) const {
    const auto found = enabled.find(command);
    return found != enabled.end() && found->second;
}

void RecordingView::set_status(const std::string& message) {
    status = message;
    note("set_status " + message);
    // The hook runs after the message is stored and logged, so it sees the new status in both
    // places.
    on_status();
}

void RecordingView::show_result(std::shared_ptr<const library_cleaner::ScanResult> shown) {
    result = std::move(shown);
    note("show_result");
}

// The phase count is only logged; busy stays set until end_command.
void RecordingView::begin_command(int phases) {
    EXPECT_FALSE(busy) << "a command began inside another";
    busy = true;
    note("begin_command " + std::to_string(phases));
}

// Logs lines such as "show_progress restore 3/12".
void RecordingView::show_progress(const library_cleaner::Progress& progress) {
    EXPECT_TRUE(busy) << "progress outside a command";
    note(std::string("show_progress ") + phase_name(progress.phase) + " " +
         std::to_string(progress.done) + "/" + std::to_string(progress.total));
}

void RecordingView::end_command() {
    EXPECT_TRUE(busy) << "a command ended that never began";
    busy = false;
    note("end_command");
}

void RecordingView::paint_now() {
    note("paint_now");
}

void RecordingView::show_error(const std::string& title, const std::string& message) {
    note("show_error " + title + ": " + message);
    on_box();
}

void RecordingView::show_information(const std::string& title, const std::string& message) {
    note("show_information " + title + ": " + message);
    on_box();
}

// on_box runs before an answer is taken, so a hook that pushes onto `answers` affects this very
// box. Each call consumes one queued answer; with none left the result is false.
bool RecordingView::ask_yes_no(const std::string& title, const std::string& question) {
    note("ask_yes_no " + title + ": " + question);
    on_box();
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
}

// Lists each filter as " name (pattern)" after the quoted folder. chosen_file is returned on every
// call and is not consumed.
std::optional<std::string> RecordingView::choose_file(
    const std::vector<library_cleaner::app::FileFilter>& filters, const std::string& folder) {
    std::string listed;
    for (const auto& filter : filters) listed += " " + filter.name + " (" + filter.pattern + ")";
    note("choose_file in \"" + folder + "\"" + listed);
    on_box();
    return chosen_file;
}

// Logs the headings and each row with their four cells joined by "|", and marks the selected row
// with "*". set_list is stored before on_box so the hook can inspect it. Queued set_choices are
// used first; once they run out, set_choice answers every later list.
library_cleaner::app::BackupSetChoice RecordingView::choose_backup_set(
    const library_cleaner::app::BackupSetList& list) {
    const auto joined = [](const std::array<std::string, 4>& cells) {
        return cells[0] + "|" + cells[1] + "|" + cells[2] + "|" + cells[3];
    };
    std::string shown =
        "choose_backup_set " + list.title + ": " + list.prompt + " [" + joined(list.headings) + "]";
    for (std::size_t row = 0; row < list.rows.size(); ++row) {
        shown += (row == list.selected ? " *" : " ") + joined(list.rows[row]);
    }
    note(shown + " [" + list.restore_button + "|" + list.other_button + "|" + list.delete_button +
         "]");
    set_list = list;
    on_box();
    if (set_choices.empty()) return set_choice;
    const library_cleaner::app::BackupSetChoice next = set_choices.front();
    set_choices.pop_front();
    return next;
}

void RecordingView::start_language_timer(int milliseconds) {
    EXPECT_FALSE(busy) << "the language timer started inside a command";
    timer_ms = milliseconds;
    note("start_language_timer " + std::to_string(milliseconds));
}

void RecordingView::note(const std::string& call) {
    calls.push_back(call);
}

// Searches from the end, so the last matching entry wins. Its base() points just past that match,
// so for calls {a, m, b, m, c} and marker m the result is {c}. With no match, rend().base() is
// begin() and every call is returned.
std::vector<std::string> RecordingView::calls_after(const std::string& marker) const {
    const auto last = std::find(calls.rbegin(), calls.rend(), marker);
    return {last.base(), calls.end()};
}

}  // namespace test_support
