/*
 * Builds the window as a passive view for app::CleanerApp. _build lays out the widgets, attach
 * routes each signal to a handler of the flow, and the flow calls back through setters, queries
 * and dialog wrappers that take and return std::string. Window sizes, language codes and MySQL
 * field defaults come from the app layer. begin_command and end_command hold a BusyScope and a
 * CommandProgress between them, so the flow decides when a command blocks the window. run creates
 * the window and the flow, attaches them, and then shows the window.
 */
#include "gui/cleaner_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <string_view>

#include "app/cleaner_app.h"
#include "app/scan_rows.h"
#include "app/window_values.h"
#include "gui/dialogs.h"
#include "gui/result_tree.h"
#include "gui/status_line.h"

namespace library_cleaner::gui {

namespace {

// Converts a UTF-8 std::string to a QString; every text from the flow passes through here.
QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// A line edit whose preferred width is a number of digits of its font, frame included. It
// gives way when the window is too narrow for the whole row, so labels never overlap fields.
class CharacterWidthEdit : public QLineEdit {
  public:
    CharacterWidthEdit(const QString& text, int characters)
        : QLineEdit(text), characters_(characters) {
        // Because the hint is only an upper bound for the width, the layout can narrow the field,
        // while the height stays at the hint.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        // QLineEdit keeps 2 pixels on either side of its text inside the frame.
        constexpr int text_padding = 4;
        const QMargins margins = textMargins();
        // Example: 18 characters with a '0' 9 px wide and no text margins give 18 × 9 + 4 = 166 px
        // of content before the style adds its frame.
        const QSize contents(fontMetrics().horizontalAdvance(QString(characters_, u'0')) +
                                 text_padding + margins.left() + margins.right(),
                             fontMetrics().height());
        QStyleOptionFrame option;
        initStyleOption(&option);
        // Only the width is replaced; the height stays as the base class computes it.
        QSize size = QLineEdit::sizeHint();
        size.setWidth(
            style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, this).width());
        return size;
    }

  private:
    int characters_;
};

// The row has zero margins and zero spacing, so every gap comes from an explicit addSpacing call.
QHBoxLayout* row_layout(QWidget* frame) {
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// This message handler discards every message it is handed.
void drop_message(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

CleanerWindow::CleanerWindow(QWidget& root, Dialogs& dialogs) : root(root), dialogs(dialogs) {
    // No interval is set here; start_language_timer supplies the delay each time the flow re-arms
    // the timer.
    language_check.setSingleShot(true);
    _build();
}

CleanerWindow::~CleanerWindow() = default;

void CleanerWindow::_build() {
    root.resize(app::initial_window_size.width, app::initial_window_size.height);
    root.setMinimumSize(app::minimum_window_size.width, app::minimum_window_size.height);
    auto* main = new QVBoxLayout(&root);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(0);

    auto* top_bar = new QHBoxLayout;
    sqlite_button = new QRadioButton("SQLite");
    mysql_button = new QRadioButton("MySQL");
    sqlite_button->setChecked(true);
    auto* database_kind = new QButtonGroup(&root);
    database_kind->addButton(sqlite_button);
    database_kind->addButton(mysql_button);
    language = new QComboBox;
    // The drop-down lists the app's language codes in their given order, and selected_language
    // returns the current one unchanged.
    for (std::string_view code : app::languages) language->addItem(QString::fromUtf8(code));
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
    const app::ConnectionFields defaults = app::connection_defaults();
    // These are addresses of the member pointers, in the order of app::mysql_fields, so the loop
    // assigns host, port, database, user and password from the shared table. The static_assert
    // catches a length mismatch at compile time, but the order has to match by hand.
    QLineEdit** edits[] = {&host, &port, &database_name, &user, &password};
    static_assert(std::size(edits) == app::mysql_fields.size());
    for (std::size_t i = 0; i < app::mysql_fields.size(); ++i) {
        const app::MysqlField& shared = app::mysql_fields[i];
        auto* label = new QLabel(QString::fromUtf8(shared.label));
        // defaults.*shared.value reads the field's default text through a pointer to a member of
        // ConnectionFields.
        auto* field = new CharacterWidthEdit(qt(defaults.*shared.value), shared.characters);
        label->setBuddy(field);
        mysql_row->addWidget(label);
        mysql_row->addSpacing(3);
        mysql_row->addWidget(field);
        mysql_row->addSpacing(9);
        *edits[i] = field;
    }
    // This runs after the loop has set password, the last entry of edits.
    password->setEchoMode(QLineEdit::Password);
    // Qt masks with a bullet by default; the field shows "*" for each character.
    password->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    mysql_row->addStretch();
    rows->addWidget(mysql_frame);

    main->addSpacing(10);
    main->addWidget(connection);
    main->addSpacing(10);

    auto* button_bar = new QHBoxLayout;
    restore_button = new QPushButton;
    scan_button = new QPushButton;
    clean_button = new QPushButton;
    // Restore at the left end, away from the two that scan and delete.
    button_bar->addWidget(restore_button);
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

    // Enter in a connection field presses Scan, which a disabled button ignores.
    for (QLineEdit* field : {sqlite_path, host, port, database_name, user, password}) {
        // click() on a disabled button does nothing, so Enter cannot start a command while the
        // buttons are off.
        connect(field, &QLineEdit::returnPressed, scan_button, &QPushButton::click);
    }
}

void CleanerWindow::attach(app::CleanerApp& flow) {
    // Each lambda captures `flow` by reference and calls its handler directly; each call to attach
    // adds another full set of connections.
    connect(&language_check, &QTimer::timeout, this, [&flow] { flow._watch_language(); });
    // One of the two exclusive buttons is toggled on for each change of the kind.
    connect(mysql_button, &QRadioButton::toggled, this, [&flow] { flow._switch_database(); });
    connect(browse_button, &QPushButton::clicked, this, [&flow] { flow._browse(); });
    connect(scan_button, &QPushButton::clicked, this, [&flow] { flow._scan(); });
    connect(clean_button, &QPushButton::clicked, this, [&flow] { flow._clean(); });
    connect(restore_button, &QPushButton::clicked, this, [&flow] { flow._restore(); });
    for (QLineEdit* field : {sqlite_path, host, port, database_name, user, password}) {
        // Any edit of any connection field reaches the flow, whichever field it is.
        connect(field, &QLineEdit::textChanged, this, [&flow] { flow._connection_changed(); });
    }
}

std::string CleanerWindow::selected_language() const {
    return language->currentText().toStdString();
}

app::ConnectionFields CleanerWindow::connection_fields() const {
    // The values follow the member order of app::ConnectionFields: the MySQL flag first, then the
    // SQLite path and the five MySQL fields, all as UTF-8.
    return {mysql_button->isChecked(),           sqlite_path->text().toStdString(),
            host->text().toStdString(),          port->text().toStdString(),
            database_name->text().toStdString(), user->text().toStdString(),
            password->text().toStdString()};
}

void CleanerWindow::set_sqlite_path(const std::string& path) {
    sqlite_path->setText(qt(path));
}

void CleanerWindow::set_text(app::Text part, const std::string& text) {
    // Maps each text slot the flow fills to its widget; the three heading slots go to the tree's
    // columns.
    switch (part) {
        case app::Text::window_title:
            root.setWindowTitle(qt(text));
            break;
        case app::Text::connection_frame:
            connection->setTitle(qt(text));
            break;
        case app::Text::sqlite_file:
            sqlite_label->setText(qt(text));
            break;
        case app::Text::browse:
            browse_button->setText(qt(text));
            break;
        case app::Text::scan:
            scan_button->setText(qt(text));
            break;
        case app::Text::clean:
            clean_button->setText(qt(text));
            break;
        case app::Text::restore:
            restore_button->setText(qt(text));
            break;
        case app::Text::library_heading:
            tree->set_heading(app::library_column, qt(text));
            break;
        case app::Text::entries_heading:
            tree->set_heading(app::entries_column, qt(text));
            break;
        case app::Text::orphans_heading:
            tree->set_heading(app::orphans_column, qt(text));
            break;
    }
}

void CleanerWindow::set_toolkit_language(const std::string& language_code) {
    toolkit_translations.apply(language_code);
}

void CleanerWindow::show_connection_row(bool mysql) {
    // Hide before showing, so that the frame never holds both rows.
    (mysql ? sqlite_frame : mysql_frame)->hide();
    (mysql ? mysql_frame : sqlite_frame)->show();
}

QPushButton& CleanerWindow::button(app::Command command) const {
    // Restore is reached only after the switch, so any value other than scan or clean also gets
    // the Restore button.
    switch (command) {
        case app::Command::scan:
            return *scan_button;
        case app::Command::clean:
            return *clean_button;
        case app::Command::restore:
            break;
    }
    return *restore_button;
}

void CleanerWindow::set_enabled(app::Command command, bool enabled) {
    button(command).setEnabled(enabled);
}

bool CleanerWindow::is_enabled(app::Command command) const {
    return button(command).isEnabled();
}

void CleanerWindow::set_status(const std::string& message) {
    status->set_message(qt(message));
}

void CleanerWindow::show_result(std::shared_ptr<const ScanResult> result) {
    tree->show_result(std::move(result));
}

void CleanerWindow::begin_command(int phases) {
    // The BusyScope is created before the progress bar, and end_command destroys them in reverse.
    // Calling emplace while a command is open destroys the old object and builds a new one.
    busy.emplace(language_check);
    progress.emplace(*progress_bar, phases);
}

void CleanerWindow::show_progress(const Progress& reported) {
    // Progress reports outside begin_command and end_command are ignored.
    if (progress) (*progress)(reported);
}

void CleanerWindow::end_command() {
    // Progress is reset first, then busy, whose destructor flushes queued input and restarts the
    // language timer if it was running.
    progress.reset();
    busy.reset();
}

void CleanerWindow::paint_now() {
    // Repaints at once so the flow can show new state before a command blocks the event loop.
    root.repaint();
}

void CleanerWindow::show_error(const std::string& title, const std::string& message) {
    dialogs.show_error(root, qt(title), qt(message));
}

void CleanerWindow::show_information(const std::string& title, const std::string& message) {
    dialogs.show_information(root, qt(title), qt(message));
}

bool CleanerWindow::ask_yes_no(const std::string& title, const std::string& question) {
    return dialogs.ask_yes_no(root, qt(title), qt(question));
}

std::optional<std::string> CleanerWindow::choose_file(const std::vector<app::FileFilter>& filters,
                                                      const std::string& folder) {
    // Each filter becomes "name (pattern)", and the filters are joined with ";;". For example,
    // {SQLite database, *.db} gives "SQLite database (*.db)". If the dialogs return no choice, the
    // result is nullopt.
    QStringList filter;
    for (const app::FileFilter& type : filters) {
        filter << qt(type.name) + " (" + qt(type.pattern) + ")";
    }
    if (std::optional<QString> chosen = dialogs.choose_file(root, filter.join(";;"), qt(folder))) {
        return chosen->toStdString();
    }
    return std::nullopt;
}

app::BackupSetChoice CleanerWindow::choose_backup_set(const app::BackupSetList& list) {
    return dialogs.choose_backup_set(root, list);
}

void CleanerWindow::start_language_timer(int milliseconds) {
    // Each call restarts the single-shot timer with the given delay.
    language_check.start(milliseconds);
}

int run() {
    // No console output of any kind, the toolkit's own warnings included.
    qInstallMessageHandler(drop_message);
    // Command-line arguments are not read, not even the toolkit's own.
    int argc = 1;
    // QApplication keeps references to argc and argv, so both live in this frame for the whole
    // event loop.
    char name[] = "sonavelt-library-cleaner";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QWidget root;
    MessageBoxDialogs dialogs;
    CleanerWindow window(root, dialogs);
    // The flow is built on the finished window, and only then does attach connect the signals, so
    // no signal reaches the flow before it exists.
    app::CleanerApp flow(window);
    window.attach(flow);
    root.show();
    return application.exec();
}

}  // namespace library_cleaner::gui
