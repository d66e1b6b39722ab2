#pragma once

namespace library_cleaner::win32 {

// The window's controls by id: the window finds its own by them, and so do tests and tools.
enum ControlId : int {
    id_sqlite_kind = 100,
    id_mysql_kind,
    id_language_label,
    id_language,
    id_connection_frame,
    id_sqlite_label,
    id_sqlite_path,
    id_browse,
    id_host_label,
    id_host,
    id_port_label,
    id_port,
    id_database_label,
    id_database,
    id_user_label,
    id_user,
    id_password_label,
    id_password,
    id_scan,
    id_clean,
    id_results,
    id_status,
    id_progress,
    id_restore,
};

// The class name of the main window, unique to this program.
inline constexpr wchar_t window_class_name[] = L"SonaveltLibraryCleaner";

}  // namespace library_cleaner::win32
