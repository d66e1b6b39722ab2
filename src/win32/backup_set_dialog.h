#pragma once

#include <windows.h>

#include "app/cleaner_view.h"
#include "win32/toolkit_words.h"

namespace library_cleaner::win32 {

// The list of backup sets that the Restore command offers, as a modal dialog owned by the
// window: a report list view with a row per set (what screen readers read of a list), Restore
// as the default button, "Other backup set…", "Delete…" for the selected row and the toolkit's
// Cancel; Esc and the close button cancel, Enter and a double-click on a row restore it.
app::BackupSetChoice choose_backup_set_in_dialog(HWND owner, const ToolkitWords& words,
                                                 const app::BackupSetList& list);

// The dialog's controls, by which tests and tools find them.
enum BackupSetDialogId : int {
    id_set_prompt = 300,
    id_set_list,
    id_other_set,
    id_delete_set,
};

}  // namespace library_cleaner::win32
