/*
 * Builds and drives the single cleaner window. _build lays out the widgets and wires their
 * signals, and _translate fills in the texts for the chosen language; a single-shot timer polls
 * the language box and translates again when the choice changes. Scan and Clean each disable both
 * buttons, repaint, and then run their work inside _guarded, which turns any exception into a
 * status message and an error box. During the database work a BusyScope pauses the language timer
 * and drops input, and CommandProgress drives the progress bar. last_result holds the latest scan,
 * which the tree shows and Clean acts on.
 */
#include "gui/cleaner_app.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <filesystem>

#include "gui/busy_scope.h"
#include "gui/command_progress.h"
#include "gui/dialogs.h"
#include "gui/port_number.h"
#include "gui/result_tree.h"
#include "gui/status_line.h"
#include "library_cleaner/cleaner.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/mysql_database.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"

namespace library_cleaner::gui {

namespace {

// This is the polling period for the language box: _translate and _watch_language restart the
// single-shot timer with it, so a new choice appears within about 200 ms.
constexpr int language_check_ms = 200;

// Looks up `key` for `language` with the named values filled in, and converts the resulting
// std::string, taken as UTF-8, to a QString.
QString message(const std::string& language, std::string_view key,
                std::initializer_list<NamedValue> values = {}) {
    return QString::fromStdString(text(language, key, values));
}

// Goes through UTF-16 so that non-ASCII path characters survive, then replaces '/' with the
// platform's separator, for example backslashes on Windows.
QString native_path(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string()));
}

// A line edit whose preferred width is a number of digits of its font, frame included. It
// gives way when the window is too narrow for the whole row, so labels never overlap fields.
class CharacterWidthEdit : public QLineEdit {
  public:
    CharacterWidthEdit(const QString& text, int characters)
        : QLineEdit(text), characters_(characters) {
        // A horizontal Maximum policy makes the hint an upper bound that the layout may shrink
        // from; a vertical Fixed policy keeps the height at the hint.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        // QLineEdit keeps 2 pixels on either side of its text inside the frame.
        constexpr int text_padding = 4;
        const QMargins margins = textMargins();
        // Example: with a font whose '0' is 8 px wide and no text margins, 7 characters give 7 × 8
        // + 4 = 60 px of content, and the style then adds its frame to that width.
        const QSize contents(fontMetrics().horizontalAdvance(QString(characters_, u'0')) +
                                 text_padding + margins.left() + margins.right(),
                             fontMetrics().height());
        QStyleOptionFrame option;
        initStyleOption(&option);
        // The height comes from the base hint; only the width is replaced by the style's
        // frame-inclusive size.
        QSize size = QLineEdit::sizeHint();
        size.setWidth(
            style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, this).width());
        return size;
    }

  private:
    int characters_;
};

// Row layouts sit flush inside their frame with no automatic gaps, so callers add every spacing
// between widgets explicitly.
QHBoxLayout* row_layout(QWidget* frame) {
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The Clean progress bar is split into this many phases: one more than the enum value of
// ProgressPhase::commit.
constexpr int cleanup_phases = static_cast<int>(ProgressPhase::commit) + 1;

// This message handler discards every message it is handed.
void drop_message(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

CleanerApp::CleanerApp(QWidget& root, Dialogs& dialogs) : root(root), dialogs(dialogs) {
    // The timer is single-shot, so each tick is re-armed by hand; the _translate call at the end
    // of construction arms the first one.
    language_check.setSingleShot(true);
    language_check.setInterval(language_check_ms);
    _build();
    _translate();
}

CleanerApp::~CleanerApp() = default;

void CleanerApp::_build() {
    root.resize(900, 600);
    root.setMinimumSize(760, 480);
    auto* main = new QVBoxLayout(&root);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(0);

    auto* top_bar = new QHBoxLayout;
    sqlite_button = new QRadioButton("SQLite");
    mysql_button = new QRadioButton("MySQL");
    // SQLite is the starting kind; the _switch_database call at the end of _build shows its row
    // and hides the MySQL one.
    sqlite_button->setChecked(true);
    auto* database_kind = new QButtonGroup(&root);
    database_kind->addButton(sqlite_button);
    database_kind->addButton(mysql_button);
    language = new QComboBox;
    // The item texts are the language codes that _selected_language hands to message() and to the
    // toolkit translations.
    language->addItems({"de", "en", "nl", "bg"});
    language->setAccessibleName("Language");
    language->setMinimumContentsLength(5);
    language->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    top_bar->addWidget(sqlite_button);
    top_bar->addSpacing(8);
    top_bar->addWidget(mysql_button);
    top_bar->addSpacing(8);
    top_bar->addStretch();
    // On Linux the toolkit names a drop-down by its current item ("de"); screen readers find
    // what it is through a label that points to it, which need not be seen.
    auto* language_label = new QLabel("Language");
    language_label->setBuddy(language);
    language_label->hide();
    top_bar->addWidget(language_label);
    top_bar->addWidget(language);
    main->addLayout(top_bar);

    connection = new QGroupBox;
    auto* rows = new QVBoxLayout(connection);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(0);

    sqlite_frame = new QWidget;
    auto* sqlite_row = row_layout(sqlite_frame);
    sqlite_label = new QLabel;
    sqlite_path = new QLineEdit;
    sqlite_label->setBuddy(sqlite_path);
    browse_button = new QPushButton;
    sqlite_row->addWidget(sqlite_label);
    sqlite_row->addSpacing(8);
    sqlite_row->addWidget(sqlite_path, 1);
    sqlite_row->addSpacing(8);
    sqlite_row->addWidget(browse_button);
    rows->addWidget(sqlite_frame);

    mysql_frame = new QWidget;
    auto* mysql_row = row_layout(mysql_frame);
    // Adds a label, a CharacterWidthEdit sized for `characters` digits, and their spacing to the
    // MySQL row; setting the buddy lets screen readers and the mnemonic reach the field.
    auto add_field = [&](const char* label_text, const QString& initial, int characters) {
        auto* label = new QLabel(label_text);
        auto* field = new CharacterWidthEdit(initial, characters);
        label->setBuddy(field);
        mysql_row->addWidget(label);
        mysql_row->addSpacing(3);
        mysql_row->addWidget(field);
        mysql_row->addSpacing(9);
        return field;
    };
    host = add_field("Host", "127.0.0.1", 18);
    port = add_field("Port", "3306", 7);
    database_name = add_field("Database", "sonavelt", 15);
    user = add_field("User", "root", 12);
    password = add_field("Password", QString(), 15);
    password->setEchoMode(QLineEdit::Password);
    // Qt masks with a bullet by default; the field shows "*" for each character.
    password->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    mysql_row->addStretch();
    rows->addWidget(mysql_frame);

    main->addSpacing(10);
    main->addWidget(connection);
    main->addSpacing(10);

    auto* button_bar = new QHBoxLayout;
    scan_button = new QPushButton;
    clean_button = new QPushButton;
    // Clean starts disabled and is enabled only by a scan that finds orphans.
    clean_button->setEnabled(false);
    button_bar->addStretch();
    button_bar->addWidget(scan_button);
    button_bar->addSpacing(8);
    button_bar->addWidget(clean_button);
    main->addLayout(button_bar);

    tree = new ResultTree;
    main->addSpacing(10);
    main->addWidget(tree, 1);
    main->addSpacing(10);

    auto* status_bar = new QHBoxLayout;
    status = new StatusLine;
    progress_bar = new QProgressBar;
    progress_bar->setTextVisible(false);
    progress_bar->setFixedWidth(200);
    progress_bar->hide();
    status_bar->addWidget(status, 1);
    status_bar->addWidget(progress_bar);
    main->addLayout(status_bar);

    connect(&language_check, &QTimer::timeout, this, &CleanerApp::_watch_language);
    // buttonToggled fires both for the button turned off and for the one turned on; reacting only
    // when `checked` is true switches the rows once per change.
    connect(database_kind, &QButtonGroup::buttonToggled, this,
            [this](QAbstractButton*, bool checked) {
                if (checked) _switch_database();
            });
    connect(browse_button, &QPushButton::clicked, this, &CleanerApp::_browse);
    connect(scan_button, &QPushButton::clicked, this, &CleanerApp::_scan);
    connect(clean_button, &QPushButton::clicked, this, &CleanerApp::_clean);
    // This also fires twice for each change of kind, which does no harm because the handler only
    // disables Clean.
    connect(database_kind, &QButtonGroup::buttonToggled, this, &CleanerApp::_connection_changed);
    for (QLineEdit* field : {sqlite_path, host, port, database_name, user, password}) {
        connect(field, &QLineEdit::textChanged, this, &CleanerApp::_connection_changed);
        // Enter runs Scan through click(), and click() does nothing while Scan is disabled.
        connect(field, &QLineEdit::returnPressed, scan_button, &QPushButton::click);
    }

    _switch_database();
}

// Resets every translatable text for the selected language, including the status line, which goes
// back to the ready message, and then re-arms the language poll.
void CleanerApp::_translate() {
    const std::string selected = _selected_language();
    root.setWindowTitle(message(selected, "title"));
    connection->setTitle(message(selected, "database"));
    sqlite_label->setText(message(selected, "sqlite_file"));
    browse_button->setText(message(selected, "browse"));
    scan_button->setText(message(selected, "scan"));
    clean_button->setText(message(selected, "clean"));
    tree->set_headings(message(selected, "library"), message(selected, "entries"),
                       message(selected, "orphans"));
    toolkit_translations.apply(selected);
    status->set_message(message(selected, "ready"));
    language_check.start();
}

// Runs on each tick: it translates again only when the box differs from the last code seen, and
// otherwise just re-arms the timer. _last_language starts empty, so the first tick always
// translates once more.
void CleanerApp::_watch_language() {
    const std::string selected = _selected_language();
    if (_last_language != selected) {
        _last_language = selected;
        _translate();
    } else {
        language_check.start();
    }
}

void CleanerApp::_switch_database() {
    const bool sqlite = database_type() == "sqlite";
    // Hide before showing, so that the frame never holds both rows.
    (sqlite ? mysql_frame : sqlite_frame)->hide();
    (sqlite ? sqlite_frame : mysql_frame)->show();
}

void CleanerApp::_browse() {
    const QString typed = sqlite_path->text();
    // The chooser opens in the typed file's folder, resolved to an absolute path; with nothing
    // typed it falls back to the folder picked earlier in this run, which is empty before the
    // first pick.
    const QString folder = typed.isEmpty() ? _picked_folder : QFileInfo(typed).absolutePath();
    if (std::optional<QString> chosen =
            dialogs.choose_file(root, "SQLite database (*.db);;All files (*.*)", folder)) {
        sqlite_path->setText(*chosen);
        // The folder is remembered so that a later Browse with the field cleared opens here again.
        _picked_folder = QFileInfo(*chosen).absolutePath();
    }
}

// The kind is read from the radio buttons at call time; read_only reaches only the SQLite
// connection, while the MySQL one takes just the five field texts.
std::unique_ptr<Database> CleanerApp::_database(bool read_only) {
    if (database_type() == "sqlite") {
        // The path goes through UTF-16 so that non-ASCII characters reach std::filesystem intact.
        return std::make_unique<SQLiteDatabase>(
            std::filesystem::path(sqlite_path->text().toStdU16String()), read_only);
    }
    return std::make_unique<MySQLDatabase>(
        host->text().toStdString(), port_number(port->text()), database_name->text().toStdString(),
        user->text().toStdString(), password->text().toStdString());
}

void CleanerApp::_scan() {
    const std::string selected = _selected_language();
    // Clean waits too: a screen reader's press is no input event, and one made during the block
    // would be carried out after it on any button still enabled.
    const bool clean_was_enabled = clean_button->isEnabled();
    scan_button->setEnabled(false);
    clean_button->setEnabled(false);
    status->set_message(message(selected, "scanning"));
    _paint_now();
    // This is set only as the last step of the guarded work, so it stays false if any step throws.
    bool scanned = false;
    _guarded(selected, [&] {
        // The scope covers the whole work, including showing the result, so input stays dropped
        // and the language poll stays paused until the lambda returns or throws.
        const BusyScope busy(language_check);
        ScanResult result;
        {
            // The scan uses one phase. The block destroys the connection and its scope, and then
            // the progress bar, before the tree is filled.
            CommandProgress progress(*progress_bar, 1);
            const std::unique_ptr<Database> database = _database(true);
            const DatabaseScope scope(*database);
            result = scan_libraries(*scope, progress.callback());
        }
        // The result is stored as a shared const object so the tree and Clean can hold the same
        // records; a failed scan leaves the previous result in place.
        last_result = std::make_shared<const ScanResult>(std::move(result));
        tree->show_result(last_result);
        status->set_message(message(selected, "finished",
                                    {{"libraries", last_result->library_count()},
                                     {"tracks", last_result->tracks_count},
                                     {"orphans", last_result->orphan_count()}}));
        scanned = true;
    });
    // After a successful scan, Clean is enabled only when orphans exist: for example, 3 orphans
    // enable it and 0 keeps it off. After a failed scan it goes back to its state before the scan.
    clean_button->setEnabled(scanned ? last_result->orphan_count() > 0 : clean_was_enabled);
    scan_button->setEnabled(true);
}

void CleanerApp::_clean() {
    const std::string selected = _selected_language();
    const QString title = message(selected, "confirm_title");
    // With no scan, or one that found no orphans, Clean only shows a notice and touches no data.
    if (!last_result || last_result->orphan_count() == 0) {
        dialogs.show_information(root, title, message(selected, "nothing"));
        return;
    }
    // Declining the question leaves both buttons as they were.
    if (!dialogs.ask_yes_no(
            root, title,
            message(selected, "confirm", {{"orphans", last_result->orphan_count()}}))) {
        return;
    }
    // Unlike Scan, Clean is not restored at the end; it comes back only through the rescan that
    // follows success, so after a failure it stays off until the next scan.
    scan_button->setEnabled(false);
    clean_button->setEnabled(false);
    _paint_now();
    bool cleaned = false;
    _guarded(selected, [&] {
        CleanupResult result;
        {
            // The scope here covers only the database work, unlike in _scan, so its input flush
            // and cursor restore happen before the result box opens.
            const BusyScope busy(language_check);
            CommandProgress progress(*progress_bar, cleanup_phases);
            const std::unique_ptr<Database> database = _database(false);
            const DatabaseScope scope(*database);
            result =
                clean_orphaned_entries(*scope, default_backup_directory(), progress.callback());
        }
        // The message reports the folder of the last listed backup file, or '-' when the result
        // lists none.
        const QString backup = result.backup_files.empty()
                                   ? QString("-")
                                   : native_path(result.backup_files.back().parent_path());
        dialogs.show_information(
            root, title,
            message(selected, "cleaned",
                    {{"deleted", result.deleted}, {"backup", backup.toStdString()}}));
        cleaned = true;
    });
    // A successful clean rescans at once, so the tree, the counts and Clean reflect the database
    // after the deletion.
    if (cleaned) _scan();
    // This re-enables Scan after a failed clean, which skips the rescan.
    scan_button->setEnabled(true);
}

void CleanerApp::_connection_changed() {
    clean_button->setEnabled(false);
}

void CleanerApp::_paint_now() {
    // The command blocks the event loop; the user must see the new state before it does.
    root.repaint();
}

std::string CleanerApp::_selected_language() const {
    return language->currentText().toStdString();
}

std::string CleanerApp::database_type() const {
    return mysql_button->isChecked() ? "mysql" : "sqlite";
}

// Returns straight after a successful command; only a thrown exception falls through to the
// reporting below.
void CleanerApp::_guarded(const std::string& language, const std::function<void()>& command) {
    QString failure;
    try {
        command();
        return;
    } catch (const std::exception& error) {
        // The text of a std::exception is taken as UTF-8.
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        // Anything not derived from std::exception gets a fixed English text, because no message
        // can be read from it.
        failure = "An unexpected error occurred.";
    }
    // The status line is set and painted before the modal error box opens, so the failure stays
    // visible behind the box and after it closes.
    status->set_message(failure);
    _paint_now();
    dialogs.show_error(root, message(language, "error"), failure);
}

int run() {
    // No console output of any kind, the toolkit's own warnings included.
    qInstallMessageHandler(drop_message);
    // Command-line arguments are not read, not even the toolkit's own.
    int argc = 1;
    // QApplication keeps references to argc and argv, so both live in this frame for as long as
    // `application` does; argv ends with the null pointer the C convention requires.
    char name[] = "sonavelt-library-cleaner";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // The declaration order makes destruction run app, dialogs, root, then application, so
    // CleanerApp's references to root and dialogs stay valid until it is gone.
    QWidget root;
    MessageBoxDialogs dialogs;
    CleanerApp app(root, dialogs);
    root.show();
    return application.exec();
}

}  // namespace library_cleaner::gui
