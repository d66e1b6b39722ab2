#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/toolkit_translations.h"
#include "library_cleaner/database.h"
#include "library_cleaner/models.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace library_cleaner::gui {

class Dialogs;
class ResultTree;
class StatusLine;

// The one window: connection fields, the Scan and Clean commands and the result tree.
// Everything runs on the GUI thread; a command blocks the window until it returns.
class CleanerApp : public QObject {
  public:
    CleanerApp(QWidget& root, Dialogs& dialogs);
    ~CleanerApp() override;

  protected:
    // A new, unopened connection built from the fields. Virtual so that tests can watch it.
    virtual std::unique_ptr<Database> _database(bool read_only = true);

    // The records of the last successful scan.
    std::shared_ptr<const ScanResult> last_result;

  private:
    void _build();
    void _translate();
    void _watch_language();
    void _switch_database();
    void _browse();
    void _scan();
    void _clean();
    // A changed connection field means the shown scan is of another database than the fields
    // name: Clean waits for the next scan.
    void _connection_changed();
    // Enter in a connection field.

    std::string _selected_language() const;
    std::string database_type() const;
    // Runs `command`; any failure goes to the status line, then to the error box.
    void _guarded(const std::string& language, const std::function<void()>& command);
    // Paints the window now, before a command blocks it.
    void _paint_now();

    QWidget& root;
    Dialogs& dialogs;
    std::optional<std::string> _last_language;
    QTimer language_check;
    ToolkitTranslations toolkit_translations;
    // Where the file chooser last picked a file in this run.
    QString _picked_folder;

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
    ResultTree* tree = nullptr;
};

// Creates the window and runs the event loop until it is closed.
int run();

}  // namespace library_cleaner::gui
