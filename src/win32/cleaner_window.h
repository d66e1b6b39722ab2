#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cleaner_view.h"
#include "win32/command_block.h"
#include "win32/result_list.h"
#include "win32/status_line.h"
#include "win32/toolkit_words.h"
#include "win32/window_metrics.h"

namespace library_cleaner::win32 {

// What the user does in the window, handed to the command flow.
struct WindowEvents {
    std::function<void()> scan;
    std::function<void()> clean;
    std::function<void()> browse;
    std::function<void()> switch_database;
    std::function<void()> connection_changed;
    std::function<void()> language_check;
    std::function<void()> restore;
};

// The one window on Windows: plain Win32 controls laid out as on Linux, at the resolution of
// the monitor it is on, in the system's message font. A view only: every decision is the flow's.
class CleanerWindow final : public app::CleanerView {
  public:
    // Creates the window hidden; `show` shows it.
    CleanerWindow();
    ~CleanerWindow() override;
    CleanerWindow(const CleanerWindow&) = delete;
    CleanerWindow& operator=(const CleanerWindow&) = delete;

    HWND handle() const { return window_; }
    void set_events(WindowEvents events) { events_ = std::move(events); }
    void show(int how);
    // Closing the window then ends the thread's message loop.
    void end_program_when_closed() { ends_program_ = true; }
    // Keyboard navigation between the controls; true when `message` was handled by it.
    bool handle_dialog_keys(MSG& message);

    std::string selected_language() const override;
    app::ConnectionFields connection_fields() const override;
    void set_sqlite_path(const std::string& path) override;
    void set_text(app::Text part, const std::string& text) override;
    void set_toolkit_language(const std::string& language) override;
    void show_connection_row(bool mysql) override;
    void set_enabled(app::Command command, bool enabled) override;
    bool is_enabled(app::Command command) const override;
    void set_status(const std::string& message) override;
    void show_result(std::shared_ptr<const ScanResult> result) override;
    void begin_command(int phases) override;
    void show_progress(const Progress& progress) override;
    void end_command() override;
    void paint_now() override;
    void show_error(const std::string& title, const std::string& message) override;
    void show_information(const std::string& title, const std::string& message) override;
    bool ask_yes_no(const std::string& title, const std::string& question) override;
    std::optional<std::string> choose_file(const std::vector<app::FileFilter>& filters,
                                           const std::string& folder) override;
    app::BackupSetChoice choose_backup_set(const app::BackupSetList& list) override;
    void start_language_timer(int milliseconds) override;

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void create_controls();
    HWND add(int id, const wchar_t* type, const wchar_t* text, DWORD style, DWORD extended = 0);
    void apply_font();
    void layout();
    void layout_mysql_row(int left, int top, int width, int height);
    void on_command(int id, int code);
    void on_dpi_changed(UINT dpi, const RECT& suggested);
    void keep_focus_usable();
    HWND control(int id) const { return GetDlgItem(window_, id); }
    HWND button(app::Command command) const;
    static void call(const std::function<void()>& handler);

    HWND window_ = nullptr;
    std::optional<WindowMetrics> metrics_;
    std::unique_ptr<ResultList> results_;
    std::unique_ptr<StatusLine> status_;
    WindowEvents events_;
    ToolkitWords words_ = toolkit_words("de");
    bool mysql_ = false;
    bool ends_program_ = false;
    // The control that had the focus when the window was last deactivated.
    HWND focus_ = nullptr;
    // The button that had the focus when a command disabled it.
    HWND lost_focus_ = nullptr;

    // The language check: pending, and paused while a command runs.
    bool timer_pending_ = false;
    int timer_interval_ = 0;
    std::optional<CommandBlock> block_;
    int phases_ = 1;
};

}  // namespace library_cleaner::win32
