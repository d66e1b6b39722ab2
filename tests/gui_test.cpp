/*
 * Drives the cleaner's main window and its list of backup sets through their widgets,
 * accessibility interfaces and posted input. The Window fixture builds a root widget, a
 * CleanerWindow answering through ScriptedDialogs, and a WatchedApp attached to it, then shows the
 * window and waits until it is exposed, with LOCALAPPDATA pointed into a temporary folder so
 * backups land there. ScriptedDialogs answers each box from fields a test sets and records what
 * was shown. WatchedApp counts connections and runs a hook as each one is handed to a command,
 * which lets tests look at the window while a command blocks. Widgets are found by their German
 * accessible names, built with de().
 */
#include <QtCore/qtestsupport_core.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "accessible_lookup.h"
#include "app/cleaner_app.h"
#include "gui/backup_set_dialog.h"
#include "gui/cleaner_window.h"
#include "gui/dialogs.h"
#include "gui/status_line.h"
#include "library_cleaner/backup_sets.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/size_text.h"
#include "support/sqlite_fixture.h"

namespace library_cleaner::gui {
namespace {

namespace fs = std::filesystem;
using test_support::dump_tables;
using test_support::find_accessible;
using test_support::make_library_database;
using test_support::read_file;
using test_support::run_sql;
using test_support::TempDir;
using test_support::utf8;
using test_support::write_file;

// A set's time as the German list shows it.
std::string german_time(const std::string& stamp) {
    // Slices a stamp laid out as four digits of year, two of month, two of day, one separator
    // character and six digits of hours, minutes and seconds into day.month.year
    // hours:minutes:seconds.
    return stamp.substr(6, 2) + "." + stamp.substr(4, 2) + "." + stamp.substr(0, 4) + " " +
           stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

// German text for a key with its named values filled in; tests use it both to find widgets by
// accessible name and to build the messages they expect.
QString de(std::string_view key, std::initializer_list<NamedValue> values = {}) {
    return QString::fromStdString(text("de", key, values));
}

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// One message box as ScriptedDialogs saw it; comparing vectors of Box checks kind, title, text,
// number and order of boxes in one step.
struct Box {
    enum Kind { error, information, question } kind;
    QString title;
    QString text;
    bool operator==(const Box&) const = default;
};

// Lets gtest print a Box in failure messages; the kind prints as its enum number.
void PrintTo(const Box& box, std::ostream* out) {
    *out << "{" << box.kind << ", " << box.title.toStdString() << ", " << box.text.toStdString()
         << "}";
}

// Answers every box from the test's script and keeps what was shown.
class ScriptedDialogs final : public Dialogs {
  public:
    void show_error(QWidget&, const QString& title, const QString& message) override {
        shown({Box::error, title, message});
    }
    void show_information(QWidget&, const QString& title, const QString& message) override {
        shown({Box::information, title, message});
    }
    // The question is recorded, and on_box run, before the scripted answer goes back, so a test
    // can look at the window while the question is open.
    bool ask_yes_no(QWidget&, const QString& title, const QString& question) override {
        shown({Box::question, title, question});
        return answer_yes;
    }
    // The title is ignored; the folder the window asked to open in is kept for checking, and
    // chosen_file is returned as it stands, so an empty optional acts as a cancelled chooser.
    std::optional<QString> choose_file(QWidget&, const QString&, const QString& folder) override {
        chooser_folders.push_back(folder);
        return chosen_file;
    }
    // The real list, answered by `on_list` once it shows.
    app::BackupSetChoice choose_backup_set(QWidget& parent,
                                           const app::BackupSetList& list) override {
        BackupSetDialog dialog(parent, list);
        // A zero-delay timer fires only once exec has started the dialog's own event loop, so
        // on_list acts on the shown dialog and can press its buttons; lists counts each showing,
        // repeats after a deletion included.
        QTimer::singleShot(0, &dialog, [&] {
            ++lists;
            on_list(dialog);
        });
        dialog.exec();
        // Read once exec has returned, so it holds whatever the action taken in on_list set.
        return dialog.choice();
    }

    std::vector<Box> boxes;
    bool answer_yes = true;
    std::optional<QString> chosen_file;
    std::vector<QString> chooser_folders;
    int lists = 0;
    // By default the list is rejected, so a restore ends without a choice unless a test scripts
    // one.
    std::function<void(BackupSetDialog&)> on_list = [](BackupSetDialog& list) { list.reject(); };
    // What to look at while a box is open.
    std::function<void()> on_box = [] {};

  private:
    // The box is stored before on_box runs, so a hook sees the box that is open together with the
    // status shown at that moment.
    void shown(const Box& box) {
        boxes.push_back(box);
        on_box();
    }
};

// Makes the protected last_result visible to tests and wraps connection creation so tests can
// count connections and act at the moment one is handed over.
class WatchedApp final : public app::CleanerApp {
  public:
    using CleanerApp::CleanerApp;
    using CleanerApp::last_result;

    // Connections handed to a command, and what to look at just before one is opened.
    int connections = 0;
    std::function<void()> on_connection = [] {};

  protected:
    // The real connection is passed on unwrapped: the cleanup tells SQLite apart by its type.
    std::unique_ptr<Database> _database(bool read_only) override {
        std::unique_ptr<Database> database = CleanerApp::_database(read_only);
        // Counting after the base call means a connection the base refuses to make, as with a port
        // that is not a number, is not counted, while a missing SQLite file is counted, since that
        // scan fails only once it connects.
        ++connections;
        // Runs just before the command blocks on the database, which is where tests check disabled
        // buttons, the wait cursor and what has been painted so far.
        on_connection();
        return database;
    }
};

// The window as a user meets it: shown, German, answering boxes from a script.
class Window : public ::testing::Test {
  protected:
    Window() {
        // Backups of cleanups land in the test's own folder.
        qputenv("LOCALAPPDATA", QByteArray::fromStdString((temp / "local").string()));
        // attach needs app, the last member built; the window is shown and waits until exposed
        // before any test touches it, so geometry and paint events are real.
        window.attach(app);
        root.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return root.windowHandle()->isExposed(); }));
    }
    // Cleared so the value set here, or one a test set, does not carry into later tests.
    ~Window() override { qunsetenv("LOCALAPPDATA"); }

    template <class W>
    W& widget(const QString& name) {
        // Widgets are looked up by accessible name under root; a missing one throws with its name,
        // failing the test at that point instead of dereferencing null.
        W* found = find_accessible<W>(root, name);
        if (found == nullptr) throw std::runtime_error("no widget named " + name.toStdString());
        return *found;
    }
    QLineEdit& field(const QString& name) { return widget<QLineEdit>(name); }
    // These names are German; after a language switch buttons are looked up through the new
    // language's texts, while the tree keeps the name Results in every language.
    QPushButton& scan_button() { return widget<QPushButton>(de("scan")); }
    QPushButton& clean_button() { return widget<QPushButton>(de("clean")); }
    QTreeView& tree() { return widget<QTreeView>("Results"); }
    const QAbstractItemModel& model() { return *tree().model(); }
    QString heading(int column) { return model().headerData(column, Qt::Horizontal).toString(); }
    // Every row, each library followed by its entries, as the tree holds them.
    std::vector<QModelIndex> every_row() {
        // Only two levels exist, libraries and their entries, so one nested loop visits every row
        // in display order.
        std::vector<QModelIndex> every;
        for (int row = 0; row < model().rowCount(); ++row) {
            const QModelIndex library = model().index(row, 0);
            every.push_back(library);
            for (int child = 0; child < model().rowCount(library); ++child) {
                every.push_back(model().index(child, 0, library));
            }
        }
        return every;
    }
    StatusLine& status_line() {
        StatusLine* found = test_support::find_exactly<StatusLine>(root);
        if (found == nullptr) throw std::runtime_error("no status line");
        return *found;
    }
    // What a screen reader reads from the status line.
    QString status() {
        // The accessible name holds the whole message even when the shown text is shortened to fit
        // the line.
        return QAccessible::queryAccessibleInterface(&status_line())->text(QAccessible::Name);
    }

    void scan(const fs::path& database) {
        // SQLite is chosen first so the file field is the one used; the click runs the whole scan
        // before it returns, so callers check results right after.
        widget<QRadioButton>("SQLite").click();
        field(de("sqlite_file")).setText(qpath(database));
        scan_button().click();
    }

    // Every cell of the tree, children indented, to compare whole trees.
    std::vector<QString> tree_rows() {
        std::vector<QString> rows;
        for (const QModelIndex& index : every_row()) {
            // Child rows get two spaces and every one of the four cells ends with |, so an empty
            // cell reads as nothing between two bars.
            QString row = index.parent().isValid() ? "  " : "";
            for (int column = 0; column < 4; ++column) {
                row += index.siblingAtColumn(column).data().toString() + "|";
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Where the app's backup folder is expected beneath the test's LOCALAPPDATA.
    fs::path backup_root() const { return temp / "local" / "Sonavelt Library Cleaner"; }

    // Declaration order is construction order: temp exists before the constructor body uses it,
    // window needs root and dialogs, and app needs window; destruction runs the other way, so app
    // goes before window.
    TempDir temp;
    QWidget root;
    ScriptedDialogs dialogs;
    CleanerWindow window{root, dialogs};
    WatchedApp app{window};
};

// Library 5 has one entry whose track exists and one with a NULL track_id; the scan shows
// 5|Solo|2|0|, so the NULL entry counts as an entry but not as an orphan.
void make_database_without_orphans(const fs::path& database) {
    run_sql(database, R"sql(
        CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
        CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
        INSERT INTO tracks2 VALUES (1);
        INSERT INTO libraries VALUES (5, 'Solo');
        CREATE TABLE library_5 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_5 VALUES (1, 1, 'a.mp3'), (2, NULL, 'n.mp3');
    )sql");
}

// The fixture database as scanned: a library row is id, name, entries and orphans, and only
// orphaned entries appear below their library, as track id and file name. Jazz has none, Rock
// shows two, one of them with no file name, and the three orphans in all give the summary.
const std::vector<QString> library_database_tree = {
    "2|Jazz|2|0|", "1|Rock|4|2|",  "  10|gone.mp3|||",
    "  11||||",    "3|Ärger|2|1|", "  12|Лебедь.flac|||",
};

// Each row of an accessible table as a screen reader reads it: every cell's name, then "|".
std::vector<QString> accessible_rows(QAccessibleTableInterface& table) {
    // Reads only rows the table interface reports; tests expand libraries first so their children
    // are read as well.
    std::vector<QString> rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        QString cells;
        for (int column = 0; column < table.columnCount(); ++column) {
            cells += table.cellAt(row, column)->text(QAccessible::Name) + "|";
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST_F(Window, StartsInGermanWithTheSQLiteRowAndTheDefaults) {
    EXPECT_EQ(root.windowTitle(), "Sonavelt Library Cleaner v1.0.0");
    EXPECT_TRUE(widget<QGroupBox>("Datenbank").isVisible());
    EXPECT_TRUE(widget<QRadioButton>("SQLite").isChecked());
    EXPECT_TRUE(field("SQLite-Datei").isVisible());
    EXPECT_EQ(field("SQLite-Datei").text(), "");
    EXPECT_TRUE(widget<QPushButton>("Durchsuchen").isVisible());
    EXPECT_FALSE(field("Host").isVisible());
    EXPECT_TRUE(scan_button().isEnabled());
    EXPECT_FALSE(clean_button().isEnabled());
    // The dash is written as an escape here and as the character in later tests; both compare
    // equal.
    EXPECT_EQ(status(), "Bereit \u2013 Scan-Modus, es wird nichts gelöscht.");

    EXPECT_EQ((QStringList{heading(0), heading(1), heading(2), heading(3)}),
              (QStringList{"ID", "Bibliothek", "Einträge", "Verwaist"}));
    EXPECT_EQ(model().rowCount(), 0);

    // On Linux a drop-down's accessible name is its current value, so look it up by type.
    QComboBox& language = *root.findChild<QComboBox*>();
    EXPECT_FALSE(language.isEditable());
    QStringList codes;
    for (int i = 0; i < language.count(); ++i) codes << language.itemText(i);
    // German comes first in the list and is the one selected.
    EXPECT_EQ(codes, (QStringList{"de", "en", "nl", "bg"}));
    EXPECT_EQ(language.currentText(), "de");

    // The MySQL fields hold these defaults while hidden, the password empty.
    for (auto [name, value] : {std::pair{"Host", "127.0.0.1"},
                               {"Port", "3306"},
                               {"Database", "sonavelt"},
                               {"User", "root"},
                               {"Password", ""}}) {
        EXPECT_EQ(field(name).text(), value) << name;
    }
}

TEST_F(Window, KeepsItsSizesAndColumns) {
    // 900 by 600 at start; asking for 100 by 100 below gives 760 by 480, the smallest the window
    // allows.
    EXPECT_EQ(root.size(), QSize(900, 600));
    widget<QRadioButton>("MySQL").click();
    QCoreApplication::processEvents();

    // Fields are measured in characters of their font.
    const std::vector<std::pair<const char*, int>> fields = {
        {"Host", 18}, {"Port", 7}, {"Database", 15}, {"User", 12}, {"Password", 15}};
    for (auto [name, characters] : fields) {
        const QFontMetrics metrics = field(name).fontMetrics();
        // Each field is at least as wide as its count of zeros in its own font and narrower than
        // three zeros more, so widths follow the font rather than fixed pixels.
        EXPECT_GE(field(name).width(), metrics.horizontalAdvance(QString(characters, u'0')))
            << name;
        EXPECT_LT(field(name).width(), metrics.horizontalAdvance(QString(characters + 3, u'0')))
            << name;
    }

    root.resize(100, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(root.size(), QSize(760, 480));
    // Even then labels and fields stand side by side in their order, all inside the window.
    std::vector<QRect> row;
    for (auto [name, characters] : fields) {
        // For each field its label is found as the label whose buddy it is, then the field
        // follows, giving label, field, label, field in order; each right edge must lie left of
        // the next left edge.
        for (const QLabel* label : root.findChildren<QLabel*>()) {
            if (label->buddy() == &field(name)) row.push_back(label->geometry());
        }
        row.push_back(field(name).geometry());
    }
    ASSERT_EQ(row.size(), 2 * fields.size());
    for (std::size_t i = 1; i < row.size(); ++i) EXPECT_LT(row[i - 1].right(), row[i].left()) << i;
    // The password field's right edge, in window coordinates, must stay within the 760-pixel
    // width.
    EXPECT_LE(field("Password").mapTo(&root, QPoint(field("Password").width(), 0)).x(), 760);

    const QHeaderView& header = *tree().header();
    // Column widths start at 70, 360, 100 and 100; widening the window keeps the ID column at 70
    // and gives the tree the extra width.
    EXPECT_EQ((std::vector{header.sectionSize(0), header.sectionSize(1), header.sectionSize(2),
                           header.sectionSize(3)}),
              (std::vector{70, 360, 100, 100}));
    root.resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(header.sectionSize(0), 70);
    EXPECT_GT(tree().width(), 1300);
}

TEST_F(Window, EveryControlIsFoundByItsAccessibleNameAndThePasswordStaysHidden) {
    widget<QRadioButton>("MySQL").click();
    for (const char* name : {"Host", "Port", "Database", "User", "Password"}) {
        EXPECT_TRUE(field(name).isVisible()) << name;
    }
    QLineEdit& password = field("Password");
    password.setText("geheim");
    // Six typed letters show as six masking characters.
    EXPECT_EQ(password.displayText(), "******");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&password);
    // Neither the accessible value nor, where present, the text interface may give out the typed
    // password.
    EXPECT_FALSE(accessible->text(QAccessible::Value).contains("geheim"));
    if (QAccessibleTextInterface* text = accessible->textInterface()) {
        EXPECT_FALSE(text->text(0, text->characterCount()).contains("geheim"));
    }
    EXPECT_NO_THROW(tree());
    EXPECT_EQ(status(), "Bereit – Scan-Modus, es wird nichts gelöscht.");
}

TEST_F(Window, SwitchingLanguageAppliesEveryTextAtTheNextCheckAndResetsTheStatus) {
    make_library_database(temp / "lib.db");
    field("SQLite-Datei").setText(qpath(temp / "lib.db"));
    // On Linux a drop-down's accessible name is its current value, so look it up by type.
    QComboBox& language = *root.findChild<QComboBox*>();
    QGroupBox& connection = *root.findChild<QGroupBox*>();
    std::string shown = "de";
    for (std::string code : {"en", "nl", "bg", "de"}) {
        SCOPED_TRACE(code);
        auto in = [](const std::string& language, std::string_view key) {
            return QString::fromStdString(text(language, key));
        };
        // A scan first moves the status away from ready, so the check below shows the switch
        // resets it; shown tracks the language currently displayed, needed to find the Scan
        // button.
        widget<QPushButton>(in(shown, "scan")).click();
        ASSERT_NE(status(), in(shown, "ready"));

        language.setCurrentText(QString::fromStdString(code));
        // The switch takes effect through the event loop, so the test waits until the Library
        // heading reads in the new language.
        ASSERT_TRUE(QTest::qWaitFor([&] { return heading(1) == in(code, "library"); }));
        shown = code;
        EXPECT_EQ(root.windowTitle(), in(code, "title"));
        EXPECT_EQ(connection.title(), in(code, "database"));
        // The typed path survives the switch.
        EXPECT_EQ(field(in(code, "sqlite_file")).text(), qpath(temp / "lib.db"));
        EXPECT_NO_THROW(widget<QPushButton>(in(code, "browse")));
        EXPECT_NO_THROW(widget<QPushButton>(in(code, "scan")));
        EXPECT_NO_THROW(widget<QPushButton>(in(code, "clean")));
        EXPECT_NO_THROW(widget<QPushButton>(in(code, "restore")));
        EXPECT_EQ(heading(2), in(code, "entries"));
        EXPECT_EQ(heading(3), in(code, "orphans"));
        EXPECT_EQ(status(), in(code, "ready"));
    }
}

TEST_F(Window, SwitchingToMySQLAndBackKeepsEveryField) {
    // Each mode keeps its own fields' texts while hidden and shows them again when chosen.
    field("SQLite-Datei").setText("/music/typed.db");
    widget<QRadioButton>("MySQL").click();
    EXPECT_FALSE(field("SQLite-Datei").isVisible());
    EXPECT_TRUE(field("Host").isVisible());
    field("Host").setText("db.local");
    field("Password").setText("pw");

    widget<QRadioButton>("SQLite").click();
    EXPECT_TRUE(field("SQLite-Datei").isVisible());
    EXPECT_FALSE(field("Host").isVisible());
    EXPECT_EQ(field("SQLite-Datei").text(), "/music/typed.db");

    widget<QRadioButton>("MySQL").click();
    EXPECT_EQ(field("Host").text(), "db.local");
    EXPECT_EQ(field("Password").text(), "pw");
}

TEST_F(Window, TheFileChooserFillsThePathUnlessCancelled) {
    field("SQLite-Datei").setText("kept.db");
    // A chooser that returns nothing leaves the field as it was.
    dialogs.chosen_file = std::nullopt;
    widget<QPushButton>("Durchsuchen").click();
    EXPECT_EQ(field("SQLite-Datei").text(), "kept.db");

    dialogs.chosen_file = "/music/picked.db";
    widget<QPushButton>("Durchsuchen").click();
    EXPECT_EQ(field("SQLite-Datei").text(), "/music/picked.db");
}

TEST_F(Window, ScanShowsEachLibraryWithItsOrphanedEntries) {
    make_library_database(temp / "lib.db");
    // The file's contents before the scan; scanning must leave them as they are.
    const std::string before = dump_tables(temp / "lib.db");
    scan(temp / "lib.db");

    EXPECT_EQ(dialogs.boxes, std::vector<Box>{});
    EXPECT_EQ(tree_rows(), library_database_tree);
    for (int row = 0; row < model().rowCount(); ++row) {
        const QModelIndex library = model().index(row, 0);
        // Library rows start collapsed, with both counts right-aligned.
        EXPECT_FALSE(tree().isExpanded(library));
        EXPECT_TRUE(library.siblingAtColumn(2).data(Qt::TextAlignmentRole).toInt() &
                    Qt::AlignRight);
        EXPECT_TRUE(library.siblingAtColumn(3).data(Qt::TextAlignmentRole).toInt() &
                    Qt::AlignRight);
    }
    // The summary counts libraries, tracks and orphaned entries: 3, 3 and 3 for the fixture.
    EXPECT_EQ(status(), "3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge");
    ASSERT_TRUE(app.last_result);
    EXPECT_EQ(app.last_result->orphan_count(), 3u);
    EXPECT_EQ(dump_tables(temp / "lib.db"), before);
}

TEST_F(Window, CleanIsEnabledOnlyAfterAScanWithOrphans) {
    make_library_database(temp / "orphans.db");
    make_database_without_orphans(temp / "none.db");
    scan(temp / "orphans.db");
    EXPECT_TRUE(clean_button().isEnabled());

    scan(temp / "none.db");
    // A later scan with no orphans turns Clean off again and replaces the earlier tree.
    EXPECT_FALSE(clean_button().isEnabled());
    EXPECT_EQ(tree_rows(), std::vector<QString>{"5|Solo|2|0|"});
    EXPECT_EQ(status(), "1 Bibliotheken, 1 Tracks, 0 verwaiste Einträge");
}

TEST_F(Window, AFailedScanOfAnotherDatabaseReportsTheErrorAndShowsNothingOfTheFormerOne) {
    make_library_database(temp / "lib.db");
    run_sql(temp / "other.db", "CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);");
    // A plain text file, used as a file that exists but is no SQLite database.
    std::ofstream(temp / "passwd") << "root:x:0:0:root:/root:/bin/bash\n";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
        int connections;
    };
    // Each case names a failure, the change that causes it, the exact message expected and how
    // many connections the failed scan opens: one for each SQLite failure, none when the port is
    // rejected before connecting. The not-a-database message ends with the engine's own text in
    // parentheses.
    const std::vector<Case> cases = {
        {"missing file", [&] { field("SQLite-Datei").setText(qpath(temp / "missing.db")); },
         de("failure_missing_file", {{"file", (temp / "missing.db").string()}}), 1},
        {"missing table", [&] { field("SQLite-Datei").setText(qpath(temp / "other.db")); },
         "Required Sonavelt table is missing: libraries", 1},
        {"not a database", [&] { field("SQLite-Datei").setText(qpath(temp / "passwd")); },
         de("failure_not_a_database", {{"file", (temp / "passwd").string()}}) +
             " (file is not a database)",
         1},
        {"port that is no number",
         [&] {
             widget<QRadioButton>("MySQL").click();
             field("Port").setText("33o6");
         },
         "Port is not a whole number: \"33o6\"", 0},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        // Each case starts from a good scan, so there is a shown result the failure must not keep.
        scan(temp / "lib.db");
        EXPECT_EQ(tree_rows(), library_database_tree);
        EXPECT_TRUE(clean_button().isEnabled());
        // Changing the fields alone empties the tree and resets the status before any scan.
        failure.arrange();
        // Once the fields name another database, the tree no longer shows this one's.
        EXPECT_EQ(tree_rows(), std::vector<QString>{});
        EXPECT_EQ(status(), de("ready"));
        dialogs.boxes.clear();
        // Counters are reset so the checks below see only the failed scan.
        app.connections = 0;

        scan_button().click();

        // Exactly one error box titled Fehler, whose text also becomes the status; the earlier
        // result is dropped and Clean turns off.
        EXPECT_EQ(dialogs.boxes, (std::vector<Box>{{Box::error, "Fehler", failure.message}}));
        EXPECT_EQ(status(), failure.message);
        EXPECT_EQ(app.connections, failure.connections);
        EXPECT_EQ(tree_rows(), std::vector<QString>{});
        EXPECT_EQ(app.last_result, nullptr);
        EXPECT_FALSE(clean_button().isEnabled());
        EXPECT_TRUE(scan_button().isEnabled());
    }
}

TEST_F(Window, AFailedScanOfTheSameDatabaseKeepsItsEarlierResult) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    const std::shared_ptr<const ScanResult> earlier = app.last_result;
    // Moving the file away makes the rescan fail while the fields still name the same database;
    // then the very same result object is kept and Clean stays on.
    fs::rename(temp / "lib.db", temp / "moved.db");
    dialogs.boxes.clear();

    scan_button().click();

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(tree_rows(), library_database_tree);
    EXPECT_EQ(app.last_result, earlier);
    EXPECT_TRUE(clean_button().isEnabled());
}

// Notes what a widget showed each time it was painted.
template <class Shown>
class PaintRecorder : public QObject {
  public:
    // The filter goes on the given widget; each paint event calls shown and keeps its value, and
    // returning false lets the widget paint as usual. A recorder sees only paints after it is
    // made.
    PaintRecorder(QWidget& widget, std::function<Shown()> shown) : shown_(std::move(shown)) {
        widget.installEventFilter(this);
    }
    std::vector<Shown> painted;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted.push_back(shown_());
        return false;
    }

  private:
    std::function<Shown()> shown_;
};

TEST_F(Window, WhileTheScanRunsScanIsDisabledAndTheScanningTextIsOnScreen) {
    make_library_database(temp / "lib.db");
    for (const fs::path& database : {temp / "lib.db", temp / "missing.db"}) {
        SCOPED_TRACE(database.string());
        // Records the status text at every paint of the status line.
        PaintRecorder<QString> recorder(status_line(), [&] { return status_line().text(); });
        bool scan_enabled = true;
        bool waiting = false;
        std::vector<QString> painted;
        // The hook runs just before the command blocks on the database and copies what was painted
        // so far, so the checks show that Scan was disabled, the wait cursor set and the scanning
        // text on screen before the wait.
        app.on_connection = [&] {
            scan_enabled = scan_button().isEnabled();
            waiting = QApplication::overrideCursor() != nullptr &&
                      QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            painted = recorder.painted;
        };
        scan(database);
        EXPECT_FALSE(scan_enabled);
        EXPECT_TRUE(waiting);
        EXPECT_NE(std::ranges::find(painted, de("scanning")), painted.end());
        // Afterwards Scan is enabled again and no override cursor remains, after the good scan and
        // after the failed one.
        EXPECT_TRUE(scan_button().isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(Window, WhileAnotherProgramHoldsTheDatabaseTheStatusLineSaysSoOnScreen) {
    make_library_database(temp / "lib.db");
    // Held in an optional so it can be dropped from inside the paint callback; while it is held,
    // the scan has to wait for the database.
    std::optional<test_support::HeldLock> lock(temp / "lib.db");
    // The other program lets go once the window has said that it waits for it.
    PaintRecorder<QString> recorder(status_line(), [&] {
        // The lock is let go on the first paint showing the waiting text, so the scan reaches its
        // results only once that text has reached the screen.
        if (status() == de("status_waiting")) lock.reset();
        return status();
    });

    scan(temp / "lib.db");

    EXPECT_NE(std::ranges::find(recorder.painted, de("status_waiting")), recorder.painted.end());
    EXPECT_FALSE(lock.has_value());
    EXPECT_EQ(tree_rows(), library_database_tree);
    EXPECT_EQ(status(), "3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(Window, CleanWithNothingToCleanOnlySaysSo) {
    make_database_without_orphans(temp / "none.db");
    for (bool scanned_first : {false, true}) {
        SCOPED_TRACE(scanned_first ? "nothing orphaned" : "no scan yet");
        // The first round cleans with no scan at all, the second after a scan that found no
        // orphans; Clean is forced on in both.
        if (scanned_first) scan(temp / "none.db");
        const int connections = app.connections;
        dialogs.boxes.clear();
        // The command checks for itself even when the button is forced on.
        clean_button().setEnabled(true);
        clean_button().click();
        EXPECT_EQ(dialogs.boxes, (std::vector<Box>{{Box::information, "Bereinigung bestätigen",
                                                    "Keine verwaisten Einträge vorhanden."}}));
        // No connection is opened and no backup folder made.
        EXPECT_EQ(app.connections, connections);
        EXPECT_FALSE(fs::exists(backup_root()));
    }
}

TEST_F(Window, AnsweringNoChangesNothing) {
    make_library_database(temp / "lib.db");
    const std::string before = dump_tables(temp / "lib.db");
    scan(temp / "lib.db");
    const QString summary = status();
    dialogs.answer_yes = false;

    clean_button().click();

    EXPECT_EQ(dialogs.boxes, (std::vector<Box>{{Box::question, "Bereinigung bestätigen",
                                                "3 verwaiste Einträge werden aus den "
                                                "Bibliotheken gelöscht.\n\nTracks und "
                                                "Musikdateien bleiben unverändert. Fortfahren?"}}));
    // The one connection is the scan's; answering No opens none and leaves the status, the file
    // and both buttons as they were.
    EXPECT_EQ(app.connections, 1);
    EXPECT_TRUE(scan_button().isEnabled());
    EXPECT_TRUE(clean_button().isEnabled());
    EXPECT_EQ(status(), summary);
    EXPECT_EQ(dump_tables(temp / "lib.db"), before);
    EXPECT_FALSE(fs::exists(backup_root()));
}

TEST_F(Window, ASuccessfulCleanupReportsCountAndBackupFolderThenShowsAFreshScan) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");

    clean_button().click();

    const fs::path folder = backup_root() / "backups";
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1],
              (Box{Box::information, "Bereinigung bestätigen",
                   "3 Einträge bereinigt. Backup: " + QDir::toNativeSeparators(qpath(folder))}));
    // The cleanup leaves four files in the backup folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
    // The refreshing scan shows the cleaned counts: Rock goes from 4 entries to 2 and Ärger from 2
    // to 1, both without orphans, and Jazz stays as it was.
    EXPECT_EQ(tree_rows(), (std::vector<QString>{"2|Jazz|2|0|", "1|Rock|2|0|", "3|Ärger|1|0|"}));
    EXPECT_EQ(status(), "3 Bibliotheken, 3 Tracks, 0 verwaiste Einträge");
    EXPECT_EQ(app.last_result->orphan_count(), 0u);
    EXPECT_FALSE(clean_button().isEnabled());
    EXPECT_TRUE(scan_button().isEnabled());
}

TEST_F(Window, EntriesAlreadyGoneAreReportedAsZeroWithoutABackup) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    // Adding these tracks after the scan means the entries it showed as orphans are orphans no
    // more; the cleanup deletes none, makes no backup, reports - for the folder, and the rescan
    // counts six tracks.
    run_sql(temp / "lib.db", "INSERT INTO tracks2 (track_id) VALUES (10), (11), (12);");

    clean_button().click();

    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1],
              (Box{Box::information, "Bereinigung bestätigen", "0 Einträge bereinigt. Backup: -"}));
    EXPECT_FALSE(fs::exists(backup_root()));
    EXPECT_EQ(status(), "3 Bibliotheken, 6 Tracks, 0 verwaiste Einträge");
}

TEST_F(Window, AFailedCleanupReportsTheErrorAndLeavesCleanDisabled) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& database)> arrange;
        std::function<QString(const fs::path& database)> message;
        bool database_there;  // after the arrangement
    };
    const std::vector<Case> cases = {
        {"backup folder cannot be made",
         [&](const fs::path&) {
             // A file stands at the path given as LOCALAPPDATA, so the backup folder beneath it
             // cannot be made.
             std::ofstream(temp / "blocker") << "a file where the folder should go";
             qputenv("LOCALAPPDATA", QByteArray::fromStdString((temp / "blocker").string()));
         },
         [&](const fs::path&) {
             return "filesystem error: not a folder: Not a directory [" + qpath(temp / "blocker") +
                    "]";
         },
         true},
        {"database gone", [](const fs::path& database) { fs::remove(database); },
         [](const fs::path& database) {
             return de("failure_missing_file", {{"file", database.string()}});
         },
         false},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        const fs::path database = temp / (std::string(failure.name) + ".db");
        make_library_database(database);
        scan(database);
        const std::string before = dump_tables(database);
        failure.arrange(database);
        dialogs.boxes.clear();

        clean_button().click();

        ASSERT_EQ(dialogs.boxes.size(), 2u);
        const Box& error = dialogs.boxes[1];
        EXPECT_EQ(error.kind, Box::error);
        EXPECT_EQ(error.title, "Fehler");
        // Compared as std::string so a mismatch prints readable text.
        EXPECT_EQ(error.text.toStdString(), failure.message(database).toStdString());
        EXPECT_EQ(status(), error.text);
        EXPECT_TRUE(scan_button().isEnabled());
        EXPECT_FALSE(clean_button().isEnabled());
        // The shown result keeps its 3 orphans, yet Clean stays off until another scan.
        EXPECT_EQ(app.last_result->orphan_count(), 3u);
        // The database as the failure found it: untouched, or still gone, never made anew.
        ASSERT_EQ(fs::exists(database), failure.database_there);
        if (failure.database_there) {
            EXPECT_EQ(dump_tables(database), before);
        }
    }
}

TEST_F(Window, CleanOnlyEverTouchesTheDatabaseOfTheShownScan) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Every change to what the fields name counts as naming another database, a round trip back to
    // SQLite and each MySQL field included.
    const std::vector<Case> cases = {
        {"another file typed", [&] { field("SQLite-Datei").setText(qpath(temp / "b.db")); }},
        {"MySQL selected", [&] { widget<QRadioButton>("MySQL").click(); }},
        {"MySQL and back",
         [&] {
             widget<QRadioButton>("MySQL").click();
             widget<QRadioButton>("SQLite").click();
         }},
        {"host", [&] { field("Host").setText("db.example"); }},
        {"port", [&] { field("Port").setText("3307"); }},
        {"database", [&] { field("Database").setText("other"); }},
        {"user", [&] { field("User").setText("admin"); }},
        {"password", [&] { field("Password").setText("pw"); }},
    };
    make_library_database(temp / "a.db");
    make_library_database(temp / "b.db");
    const std::string a_before = dump_tables(temp / "a.db");
    const std::string b_before = dump_tables(temp / "b.db");
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        scan(temp / "a.db");
        ASSERT_TRUE(clean_button().isEnabled());
        dialogs.boxes.clear();

        change.change();
        // Any change turns Clean off at once; the click that follows does nothing, since click()
        // on a disabled button is ignored, and no box opens.
        EXPECT_FALSE(clean_button().isEnabled());
        clean_button().click();

        EXPECT_EQ(dialogs.boxes, std::vector<Box>{});
        // Nor do the former database's libraries read as those of the one now named.
        EXPECT_EQ(tree_rows(), std::vector<QString>{});
        EXPECT_EQ(status(), de("ready"));
        EXPECT_EQ(dump_tables(temp / "a.db"), a_before);
        EXPECT_EQ(dump_tables(temp / "b.db"), b_before);
    }
    // Only a new scan of what the fields now name lets Clean run, and on that database.
    scan(temp / "b.db");
    // The new scan enables Clean again, and the cleanup that follows changes b.db only.
    EXPECT_TRUE(clean_button().isEnabled());
    clean_button().click();
    EXPECT_EQ(dump_tables(temp / "a.db"), a_before);
    EXPECT_NE(dump_tables(temp / "b.db"), b_before);
}

TEST_F(Window, SwitchingLanguageAfterAScanKeepsCleanEnabled) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    root.findChild<QComboBox*>()->setCurrentText("en");
    // The scan's result survives a language switch, and Clean stays on with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heading(1) == "Library"; }));
    EXPECT_TRUE(widget<QPushButton>("Clean orphaned entries").isEnabled());
}

TEST_F(Window, ScreenReadersReadTheStatusLineAndEveryControlsCurrentText) {
    make_library_database(temp / "lib.db");
    // The status line's accessible name each time it is painted and when a box opens.
    std::vector<QString> read;
    PaintRecorder<QString> recorder(status_line(), [&] { return status(); });
    // The status is noted each time a box opens; in this test only the error box for the missing
    // file opens.
    dialogs.on_box = [&] { read.push_back(status()); };
    scan(temp / "missing.db");
    scan(temp / "lib.db");
    read.push_back(status());
    const QString missing = de("failure_missing_file", {{"file", (temp / "missing.db").string()}});
    const QString summary = "3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge";
    // The error box opened with its message already in the status; afterwards the status is the
    // good scan's summary.
    EXPECT_EQ(read, (std::vector<QString>{missing, summary}));
    ASSERT_FALSE(recorder.painted.empty());
    // The first paint recorded is the scanning text of the first scan.
    EXPECT_EQ(recorder.painted.front(), de("scanning"));
    EXPECT_NE(std::ranges::find(recorder.painted, missing), recorder.painted.end());

    root.findChild<QComboBox*>()->setCurrentText("en");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return status() == "Ready – scan mode, nothing will be deleted."; }));
    for (const char* name : {"Browse", "Scan libraries", "Clean orphaned entries"}) {
        EXPECT_NE(find_accessible<QPushButton>(root, name), nullptr) << name;
    }
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&tree());
    QStringList headings;
    // Column headings are the accessible children with the column-header role.
    for (int i = 0; i < table->childCount(); ++i) {
        if (table->child(i)->role() == QAccessible::ColumnHeader) {
            headings << table->child(i)->text(QAccessible::Name);
        }
    }
    EXPECT_EQ(headings, (QStringList{"ID", "Library", "Entries", "Orphaned"}));

    // The drop-down's own name is its value on Linux; what it is comes from its label.
    QAccessibleInterface* list =
        QAccessible::queryAccessibleInterface(root.findChild<QComboBox*>());
    QStringList labels;
    // The drop-down's Label relation points at its label, which names it for screen readers.
    for (const auto& [label, relation] : list->relations(QAccessible::Label)) {
        labels << label->text(QAccessible::Name);
    }
    EXPECT_EQ(labels, QStringList{"Language"});
}

TEST_F(Window, AfterYesTheButtonsShowDisabledBeforeTheCleanupBlocks) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    // The hook runs at each connection, the cleanup's and then its rescan's, copying the paints of
    // Clean so far; the last paint before blocking must show both buttons disabled.
    PaintRecorder<std::pair<bool, bool>> recorder(clean_button(), [&] {
        return std::pair{scan_button().isEnabled(), clean_button().isEnabled()};
    });
    std::vector<std::pair<bool, bool>> painted;
    app.on_connection = [&] { painted = recorder.painted; };
    clean_button().click();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.back(), (std::pair{false, false}));
}

void post_click(QWidget& widget) {
    // Queues a press and a release at the widget's centre; posted events are delivered only when
    // the event loop next runs, which during a blocking command is once control comes back.
    const QPointF centre = QRectF(widget.rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(
            &widget,
            new QMouseEvent(type, centre, widget.mapToGlobal(centre), Qt::LeftButton,
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                            Qt::NoModifier));
    }
}

void post_space(QWidget& widget) {
    // Queues a press and a release of the space key on the widget.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QCoreApplication::postEvent(&widget,
                                    new QKeyEvent(type, Qt::Key_Space, Qt::NoModifier, " "));
    }
}

// A screen reader's press reaches the window as a queued call, not as input: the button, if
// enabled then, presses itself down and clicks a moment later.
void post_press(QWidget& button) {
    // The press action is queued and carried out only when the event loop runs, as a screen
    // reader's press would be.
    QMetaObject::invokeMethod(
        &button,
        [&button] {
            QAccessible::queryAccessibleInterface(&button)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
        },
        Qt::QueuedConnection);
}

TEST_F(Window, InputMadeWhileACommandBlocksIsDropped) {
    struct Case {
        const char* name;
        bool cleanup;
        std::function<void()> input;
    };
    // Each case names the input, says whether it arrives during a cleanup or during a scan, and
    // holds the input itself.
    const std::vector<Case> cases = {
        {"three clicks on Scan during a scan", false,
         [this] {
             for (int i = 0; i < 3; ++i) post_click(scan_button());
         }},
        {"space on Scan during a scan", false, [this] { post_space(scan_button()); }},
        {"two clicks on Clean during a scan", false,
         [this] {
             post_click(clean_button());
             post_click(clean_button());
         }},
        {"clicks on Clean and Scan during a cleanup", true,
         [this] {
             post_click(clean_button());
             post_click(scan_button());
         }},
        {"a screen reader's presses on Clean and Scan during a scan", false,
         [this] {
             post_press(clean_button());
             post_press(scan_button());
         }},
        {"a screen reader's presses on Clean and Scan during a cleanup", true,
         [this] {
             post_press(clean_button());
             post_press(scan_button());
         }},
    };
    for (const Case& input : cases) {
        SCOPED_TRACE(input.name);
        const fs::path database = temp / (std::string(input.name) + ".db");
        make_library_database(database);
        scan(database);
        dialogs.boxes.clear();
        dialogs.answer_yes = true;
        app.connections = 0;
        bool posted = false;
        // The input is posted once, from inside the first connection only; the command still
        // blocks then, so the input is delivered afterwards and must find nothing left to start.
        app.on_connection = [&] {
            if (!posted) input.input();
            posted = true;
        };

        (input.cleanup ? clean_button() : scan_button()).click();
        // Delivers what was posted; then the test waits until no button is held down, since an
        // accessible press lets its button up a moment later.
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !scan_button().isDown() && !clean_button().isDown(); }));

        // The hook is reset before posted and input go out of scope at the end of the loop body.
        app.on_connection = [] {};
        // A cleanup opens one connection and scans again with a second.
        EXPECT_EQ(app.connections, input.cleanup ? 2 : 1);
        // A cleanup shows its question and its report and a scan shows none, so any extra box
        // would mean the posted input ran a command.
        EXPECT_EQ(dialogs.boxes.size(), input.cleanup ? 2u : 0u);
    }
}

TEST_F(Window, TheErrorBoxOpensOnlyAfterTheStatusLineShowsTheMessage) {
    std::vector<QString> status_at_box;
    // Uses the shown text rather than the accessible name, so the message must already be on
    // screen when the box opens.
    dialogs.on_box = [&] { status_at_box.push_back(status_line().text()); };
    scan(temp / "missing.db");
    EXPECT_EQ(status_at_box, std::vector<QString>{de("failure_missing_file",
                                                     {{"file", (temp / "missing.db").string()}})});
}

TEST_F(Window, TheToolkitsOwnTextsFollowTheLanguage) {
    struct Case {
        const char* language;
        QString yes;
        QString no;
    };
    for (const Case& language : {Case{"de", "&Ja", "&Nein"}, Case{"bg", "&Да", "&Не"},
                                 Case{"en", "&Yes", "&No"}, Case{"nl", "&Ja", "&Nee"}}) {
        SCOPED_TRACE(language.language);
        // Buttons of a box made after the switch carry the toolkit's own translations for that
        // language, mnemonic ampersands included.
        root.findChild<QComboBox*>()->setCurrentText(language.language);
        const QString library = QString::fromStdString(text(language.language, "library"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return heading(1) == library; }));
        const std::unique_ptr<QMessageBox> box =
            make_message_box(root, QMessageBox::Question, "t", "q",
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        EXPECT_EQ(box->button(QMessageBox::Yes)->text(), language.yes);
        EXPECT_EQ(box->button(QMessageBox::No)->text(), language.no);
    }
}

TEST_F(Window, AProgressBarWithoutTextMovesWhileACommandRunsAndHidesWhenIdle) {
    QProgressBar& bar = *root.findChild<QProgressBar*>();
    EXPECT_FALSE(bar.isVisible());
    EXPECT_FALSE(bar.isTextVisible());
    make_library_database(temp / "lib.db");
    // Records the bar's position as a fraction of its maximum at each paint.
    PaintRecorder<double> recorder(bar, [&] { return double(bar.value()) / bar.maximum(); });
    auto fractions = [&] {
        std::vector<double> shown;
        for (double fraction : recorder.painted) {
            // The bar may paint itself as well; each value counts once.
            if (shown.empty() || shown.back() != fraction) shown.push_back(fraction);
        }
        // Cleared after each read, so each command's steps are checked on their own.
        recorder.painted.clear();
        return shown;
    };

    scan(temp / "lib.db");
    // The bar is hidden again once the command ends.
    EXPECT_FALSE(bar.isVisible());
    const std::vector<double> scanned = fractions();
    // Four steps for a scan of three libraries: the start, then a third more after each library.
    const std::vector<double> scan_steps = {0, 1.0 / 3, 2.0 / 3, 1};
    ASSERT_EQ(scanned.size(), scan_steps.size());
    for (std::size_t i = 0; i < scanned.size(); ++i) EXPECT_NEAR(scanned[i], scan_steps[i], 0.001);

    clean_button().click();
    EXPECT_FALSE(bar.isVisible());
    // Each of the cleanup's five phases takes a fifth of the bar (the deletions move by entries,
    // two of three after the first library); then the refreshing scan.
    const std::vector<double> cleanup = {0,   0.2 / 3, 0.4 / 3, 0.2,     0.4, 0.6, 0.6 + 0.4 / 3,
                                         0.8, 0,       1.0 / 3, 2.0 / 3, 1};
    // After the cleanup's last phase the refreshing scan starts the bar from 0 again.
    const std::vector<double> shown = fractions();
    ASSERT_EQ(shown.size(), cleanup.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], cleanup[i], 0.001) << i;
}

TEST_F(Window, LongMessagesStayWholeForTheReader) {
    // A folder name of 300 characters that does not exist, so the scan fails with the
    // missing-folder message, longer than the status line can show.
    const fs::path deep = temp / std::string(300, 'd') / "library.db";
    const QString message = de("failure_missing_folder", {{"folder", deep.parent_path().string()}});
    scan(deep);
    const QLabel& line = status_line();
    EXPECT_EQ(status(), message);
    EXPECT_EQ(line.toolTip(), message);
    // The shown text is shortened inside, keeping its start and end and fitting the line's width,
    // while the tooltip and accessible name keep the whole message.
    EXPECT_NE(line.text(), message);
    EXPECT_TRUE(line.text().startsWith("Den Ordner "));
    EXPECT_TRUE(line.text().endsWith("Pfad prüfen."));
    EXPECT_LE(line.fontMetrics().horizontalAdvance(line.text()), line.contentsRect().width());
    EXPECT_LE(line.geometry().right(), root.width());

    const std::unique_ptr<QMessageBox> box = make_message_box(
        root, QMessageBox::Critical, "Fehler", message, QMessageBox::Ok, QMessageBox::Ok);
    // The message box carries the whole message as detailed text too, and Ctrl+C puts it on the
    // clipboard.
    EXPECT_EQ(box->detailedText(), message);
    box->show();
    QApplication::clipboard()->clear();
    QTest::keyClick(box.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(message));
}

TEST_F(Window, TheIdColumnFitsTheLongestId) {
    run_sql(temp / "wide.db", R"sql(
        CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
        CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
        INSERT INTO libraries VALUES (4, 'Short'), (123456789012, 'Wide');
        CREATE TABLE library_4 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_4 VALUES (1, 7, 'a.mp3'), (2, 8888888, 'b.mp3');
        CREATE TABLE library_123456789012 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
    )sql");
    make_library_database(temp / "small.db");
    scan(temp / "small.db");
    // 70 pixels is the ID column's width when ids are short.
    EXPECT_EQ(tree().columnWidth(0), 70);

    scan(temp / "wide.db");
    // For each row the room in column 0 is its width less the cell's left edge, corrected by the
    // header's scroll offset; with the focus margins taken off both sides, eliding the id must
    // leave it whole.
    const int margin = tree().style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    for (const QModelIndex& index : every_row()) {
        // Libraries with children are expanded first, so the indented cells are measured too.
        if (index.parent().isValid()) tree().expand(index.parent());
    }
    for (const QModelIndex& index : every_row()) {
        const QString id = index.data().toString();
        const QRect cell = tree().visualRect(index);
        const int room = tree().columnWidth(0) - (cell.left() + tree().header()->offset());
        EXPECT_EQ(tree().fontMetrics().elidedText(id, Qt::ElideRight, room - 2 * margin), id);
    }
    // The toolkit's own measure of the expanded rows, with the delegate's real margins.
    EXPECT_GE(tree().columnWidth(0), static_cast<QAbstractItemView&>(tree()).sizeHintForColumn(0));
    scan(temp / "small.db");
    // A later scan with short ids brings the column back to 70.
    EXPECT_EQ(tree().columnWidth(0), 70);
}

QString clicked_order(const QTreeView& tree) {
    // Each library as its id followed by its children's ids, comma-separated, libraries separated
    // by spaces; children are read from the model, so collapsed ones count.
    const QAbstractItemModel& model = *tree.model();
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex library = model.index(i, 0);
        QStringList row{library.data().toString()};
        for (int j = 0; j < model.rowCount(library); ++j) {
            row << model.index(j, 0, library).data().toString();
        }
        rows << row.join(",");
    }
    return rows.join(" ");
}

// Libraries 100, 9 and 10 in the engine's order of their names, with entries to sort.
void make_sorting_database(const fs::path& database) {
    // The engine lists the libraries as Abba, Beat, Ärger, putting Ä after B, whereas the German
    // sort puts it with A. tracks2 is empty, so every entry is an orphan and shows as a child with
    // its track id.
    run_sql(database, R"sql(
        CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
        CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
        INSERT INTO libraries VALUES (9, 'Beat'), (10, 'Ärger'), (100, 'Abba');
        CREATE TABLE library_9 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_9 VALUES (1, 100, 'z.mp3'), (2, 99, 'y.mp3'), (3, 1000, 'x.mp3');
        CREATE TABLE library_10 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_10 VALUES (1, 5, 'a.mp3');
        CREATE TABLE library_100 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
        INSERT INTO library_100 VALUES (1, 6, 'a.mp3'), (2, 7, 'b.mp3');
    )sql");
}

TEST_F(Window, HeadingsSortNumbersAsNumbersAndNamesByTheLocaleAndCtrlCCopiesRows) {
    make_sorting_database(temp / "sort.db");
    // Names sort by the user's locale, here German, where Ä comes with A.
    const QLocale earlier_locale;
    // The default locale is set before the scan and the former one put back at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    scan(temp / "sort.db");
    QHeaderView& header = *tree().header();
    const QString engine_order = "100,6,7 9,100,99,1000 10,5";
    EXPECT_EQ(clicked_order(tree()), engine_order);
    // Before any click the rows keep the engine's order and no heading shows an indicator.
    EXPECT_EQ(header.sortIndicatorSection(), -1);

    auto click_heading = [&](int column) {
        // Clicks five pixels into the heading, halfway down.
        QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header.sectionViewportPosition(column) + 5, header.height() / 2));
    };
    const std::vector<std::pair<int, QString>> clicks = {
        {0, "9,99,100,1000 10,5 100,6,7"},  // numbers of any width as numbers
        {0, "100,7,6 10,5 9,1000,100,99"},  // again: the other way round
        {1, "100,6,7 10,5 9,1000,99,100"},  // names: Abba, Ärger, Beat; files x, y, z
        {2, "10,5 100,6,7 9,1000,99,100"},  // entries 1, 2, 3: children keep their order
        {3, "10,5 100,6,7 9,1000,99,100"},  // orphans 1, 2, 3
    };
    for (const auto& [column, order] : clicks) {
        click_heading(column);
        EXPECT_EQ(clicked_order(tree()), order) << column;
    }

    // A new scan restores the engine's order and clears the indicator.
    scan(temp / "sort.db");
    EXPECT_EQ(clicked_order(tree()), engine_order);
    EXPECT_EQ(header.sortIndicatorSection(), -1);

    const QModelIndex beat = model().index(1, 0);
    tree().expand(beat);
    tree().setFocus();
    // Selects the Beat row and its second child, track 99 with y.mp3; Ctrl+C copies selected rows
    // as tab-separated cells, one line each, empty cells kept.
    for (const QModelIndex& row : {beat, model().index(1, 0, beat)}) {
        tree().selectionModel()->select(row,
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QApplication::clipboard()->clear();
    QTest::keyClick(&tree(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "9\tBeat\t3\t3\n99\ty.mp3\t\t\n");
    QLocale::setDefault(earlier_locale);
}

TEST_F(Window, SortingKeepsExpandedAndSelectedRowsWithTheirRecords) {
    make_sorting_database(temp / "sort.db");
    const QLocale earlier_locale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    scan(temp / "sort.db");
    const QModelIndex beat = model().index(1, 0);
    tree().expand(beat);
    tree().setFocus();
    tree().selectionModel()->select(model().index(1, 0, beat),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QHeaderView& header = *tree().header();
    struct Case {
        int column;
        Qt::SortOrder order;
        QString shown;
    };
    for (const Case& sort : {Case{0, Qt::AscendingOrder, "9,99,100,1000 10,5 100,6,7"},
                             Case{1, Qt::DescendingOrder, "9,100,99,1000 10,5 100,7,6"},
                             Case{0, Qt::DescendingOrder, "100,7,6 10,5 9,1000,100,99"}}) {
        SCOPED_TRACE(sort.column);
        // After each sort Beat must still be expanded and its selected child still selected, which
        // the copy checks, wherever the rows have moved.
        header.setSortIndicator(sort.column, sort.order);
        ASSERT_EQ(clicked_order(tree()), sort.shown);
        for (int row = 0; row < model().rowCount(); ++row) {
            const QModelIndex library = model().index(row, 0);
            EXPECT_EQ(tree().isExpanded(library), library.data().toString() == "9");
        }
        QApplication::clipboard()->clear();
        QTest::keyClick(&tree(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), "99\ty.mp3\t\t\n");
    }
    QLocale::setDefault(earlier_locale);
}

TEST_F(Window, AScreenReaderReadsEveryCellOfTheShownRows) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    // Every library is expanded so its children are reported; the expected rows are the shown ones
    // without the indent.
    for (int row = 0; row < model().rowCount(); ++row) tree().expand(model().index(row, 0));
    QAccessibleTableInterface& table =
        *QAccessible::queryAccessibleInterface(&tree())->tableInterface();
    const std::vector<QString> read = accessible_rows(table);
    std::vector<QString> shown;
    for (const QString& row : library_database_tree) shown.push_back(row.trimmed());
    EXPECT_EQ(read, shown);
}

TEST_F(Window, ANewScanLetsGoOfTheRecordsShownBefore) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    // The weak pointer tells when nothing holds the first result any more: a failed rescan of the
    // same database keeps it, a good rescan frees it, and naming another file frees the second at
    // once.
    const std::weak_ptr<const ScanResult> first = app.last_result;
    // A failed scan of the same database keeps them.
    fs::rename(temp / "lib.db", temp / "moved.db");
    scan_button().click();
    EXPECT_FALSE(first.expired());
    fs::rename(temp / "moved.db", temp / "lib.db");
    scan_button().click();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(tree_rows(), library_database_tree);
    // Another database named lets go of them at once.
    const std::weak_ptr<const ScanResult> second = app.last_result;
    field("SQLite-Datei").setText(qpath(temp / "missing.db"));
    EXPECT_TRUE(second.expired());
}

TEST_F(Window, EnterInAConnectionFieldScans) {
    make_library_database(temp / "lib.db");
    field("SQLite-Datei").setText(qpath(temp / "lib.db"));
    // Return in the file field starts a scan with one connection.
    QTest::keyClick(&field("SQLite-Datei"), Qt::Key_Return);
    EXPECT_EQ(app.connections, 1);
    EXPECT_EQ(status(), "3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge");

    widget<QRadioButton>("MySQL").click();
    field("Port").setText("33o6");
    for (const char* name : {"Host", "Port", "Database", "User", "Password"}) {
        SCOPED_TRACE(name);
        dialogs.boxes.clear();
        // Keypad Enter in each MySQL field scans too, each time failing on the port 33o6.
        QTest::keyClick(&field(name), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(
            dialogs.boxes,
            (std::vector<Box>{{Box::error, "Fehler", "Port is not a whole number: \"33o6\""}}));
    }
}

TEST_F(Window, TheFileChooserOpensWhereThePathIsOrWhereTheLastFileWasPicked) {
    // Traced: the first chooser gets no folder and returns nothing; the second, with the field
    // still empty, gets none either and returns /music/picked/x.db. Then the typed path's folder
    // /elsewhere is used, and with the field cleared, the folder of the last picked file,
    // /music/picked.
    widget<QPushButton>("Durchsuchen").click();
    dialogs.chosen_file = "/music/picked/x.db";
    widget<QPushButton>("Durchsuchen").click();
    field("SQLite-Datei").setText("/elsewhere/typed.db");
    widget<QPushButton>("Durchsuchen").click();
    field("SQLite-Datei").setText("");
    dialogs.chosen_file = std::nullopt;
    widget<QPushButton>("Durchsuchen").click();
    EXPECT_EQ(dialogs.chooser_folders,
              (std::vector<QString>{"", "", "/elsewhere", "/music/picked"}));
}

// A ready-made list in German: title, prompt, headings, three rows of time, entries, size and
// libraries, the row index 0, and the texts of Restore, Other and Delete.
const app::BackupSetList three_sets = {"Backup wiederherstellen",
                                       "Backups von /music/lib.db in /home/u/backups:",
                                       {"Bereinigt am", "Einträge", "Größe", "Bibliotheken"},
                                       {{"17.12.2026 16:40:01", "3", "48 kB", "Rock, Ärger"},
                                        {"16.12.2026 09:05:00", "12", "470 MB", "Jazz"},
                                        {"01.01.2026 00:00:00", "1", "3,1 kB", "Лебедь"}},
                                       0,
                                       "Wiederherstellen",
                                       "Anderes Backup\u2026",
                                       "Löschen\u2026"};

QPushButton& cancel_button(const BackupSetDialog& dialog) {
    // Cancel comes from the dialog's button box, so its text is the toolkit's.
    return *dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
}

TEST_F(Window, RestoreStandsAtTheLeftEndOfTheButtonBarAndIsEnabledWheneverScanIs) {
    QPushButton& restore = widget<QPushButton>(de("restore"));
    const QGroupBox& connection = *root.findChild<QGroupBox*>();
    const auto left_of = [&](const QWidget& widget) { return widget.mapTo(&root, QPoint(0, 0)); };
    // Restore's left edge lines up with the connection box on the same row as Scan, and Clean's
    // right edge with the box's right edge, Scan standing between them.
    EXPECT_EQ(left_of(restore).x(), left_of(connection).x());
    EXPECT_EQ(left_of(restore).y(), left_of(scan_button()).y());
    EXPECT_LT(left_of(restore).x() + restore.width(), left_of(scan_button()).x());
    EXPECT_LT(left_of(scan_button()).x() + scan_button().width(), left_of(clean_button()).x());
    EXPECT_EQ(left_of(clean_button()).x() + clean_button().width(),
              left_of(connection).x() + connection.width());
    EXPECT_TRUE(restore.isEnabled());

    make_library_database(temp / "lib.db");
    std::vector<bool> while_running;
    // One entry per connection: the scan's, then the cleanup's and its rescan's; Restore must be
    // off at each.
    app.on_connection = [&] { while_running.push_back(restore.isEnabled()); };
    scan(temp / "lib.db");
    EXPECT_TRUE(restore.isEnabled());
    clean_button().click();
    // The cleanup and its refreshing scan.
    EXPECT_EQ(while_running, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(restore.isEnabled());
    // Even after a failed scan Restore stays on.
    scan(temp / "missing.db");
    EXPECT_TRUE(restore.isEnabled());
}

TEST_F(Window, RestorePutsACleanupBackThroughTheListAndScansAgain) {
    make_library_database(temp / "lib.db");
    const std::string before = dump_tables(temp / "lib.db");
    scan(temp / "lib.db");
    clean_button().click();
    ASSERT_NE(dump_tables(temp / "lib.db"), before);
    dialogs.boxes.clear();

    std::vector<QString> rows;
    // Reads the entries and libraries columns of each listed set, then presses Restore; the one
    // set listed holds the cleanup's three entries from Rock and Ärger.
    dialogs.on_list = [&](BackupSetDialog& list) {
        for (int row = 0; row < list.sets().topLevelItemCount(); ++row) {
            const QTreeWidgetItem& item = *list.sets().topLevelItem(row);
            rows.push_back(item.text(1) + "|" + item.text(3));
        }
        list.restore_button().click();
    };
    widget<QPushButton>(de("restore")).click();

    EXPECT_EQ(dialogs.lists, 1);
    EXPECT_EQ(rows, std::vector<QString>{"3|Rock, Ärger"});
    // A question naming the cleanup, then a report that all three came back and none were already
    // there.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].kind, Box::question);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith("3 Einträge der Bereinigung vom "));
    EXPECT_EQ(dialogs.boxes[1],
              (Box{Box::information, "Backup wiederherstellen",
                   "3 Einträge wiederhergestellt. 0 waren schon vorhanden und bleiben "
                   "unverändert."}));
    // The database is back as it was before the cleanup, and the rescan shows the orphans again.
    EXPECT_EQ(dump_tables(temp / "lib.db"), before);
    EXPECT_EQ(tree_rows(), library_database_tree);
    EXPECT_EQ(status(), "3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge");
    EXPECT_TRUE(clean_button().isEnabled());
}

// Delete… on a row of the real list: the question names the set's time and size, and Yes
// removes that set's files only; the list shows again with the rest, each with its size.
TEST_F(Window, DeleteInTheListOfBackupSetsRemovesOnlyThatSetAfterAQuestion) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    clean_button().click();
    // A new orphan in library 2 makes the second cleanup a set of one Jazz entry; the list shows
    // the newer set first, so sets[0] is that one and sets[1] the first cleanup's.
    run_sql(temp / "lib.db", "INSERT INTO library_2 VALUES (9, 99, 'later.mp3');");
    scan(temp / "lib.db");
    clean_button().click();
    const std::string cleaned = dump_tables(temp / "lib.db");
    const fs::path folder = backup_root() / "backups";
    const std::vector<BackupSetSummary> sets = list_backup_sets(folder);
    ASSERT_EQ(sets.size(), 2u);
    // A file of the user's own in the backup folder, which the deletion must leave alone.
    write_file(folder / "notes.txt", "mine");
    std::map<fs::path, std::string> expected;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Every file whose name lacks the deleted set's stamp must remain with its contents.
        if (utf8(entry.path().filename()).find(sets[1].stamp) == std::string::npos) {
            expected[entry.path()] = read_file(entry.path());
        }
    }
    dialogs.boxes.clear();
    std::vector<std::vector<QString>> read;
    dialogs.on_list = [&](BackupSetDialog& list) {
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list.sets());
        read.push_back(accessible_rows(*view->tableInterface()));
        // On the second showing, after the deletion, the list is cancelled; on the first, Down
        // moves to the older set and Delete is pressed.
        if (dialogs.lists > 1) {
            cancel_button(list).click();
            return;
        }
        QTest::keyClick(&list.sets(), Qt::Key_Down);
        list.delete_button().click();
    };
    widget<QPushButton>(de("restore")).click();

    const auto row = [](const BackupSetSummary& set, const char* entries, const char* libraries) {
        return QString::fromStdString(german_time(set.stamp) + "|" + entries + "|" +
                                      size_text("de", set.size) + "|" + libraries + "|");
    };
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0],
              (std::vector<QString>{row(sets[0], "1", "Jazz"), row(sets[1], "3", "Rock, Ärger")}));
    // The list shown again holds only the remaining set.
    EXPECT_EQ(read[1], (std::vector<QString>{row(sets[0], "1", "Jazz")}));
    // The only box is the question; no report follows the deletion.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(
        dialogs.boxes[0],
        (Box{Box::question, "Backup löschen",
             QString::fromStdString("Das Backup der Bereinigung vom " + german_time(sets[1].stamp) +
                                    " (" + size_text("de", sets[1].size) +
                                    ") wird gelöscht; seine Einträge lassen sich danach "
                                    "nicht mehr wiederherstellen.\n\nLöschen?")}));
    std::map<fs::path, std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        left[entry.path()] = read_file(entry.path());
    }
    EXPECT_EQ(left, expected);
    // The database itself is left as the cleanups made it.
    EXPECT_EQ(dump_tables(temp / "lib.db"), cleaned);
}

TEST_F(Window, CancellingTheListOfBackupSetsChangesNothing) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
    clean_button().click();
    const std::string cleaned = dump_tables(temp / "lib.db");
    dialogs.boxes.clear();
    // Cancel ends the restore with no box and no change.
    dialogs.on_list = [](BackupSetDialog& list) { cancel_button(list).click(); };
    widget<QPushButton>(de("restore")).click();
    EXPECT_EQ(dialogs.lists, 1);
    EXPECT_EQ(dialogs.boxes, std::vector<Box>{});
    EXPECT_EQ(dump_tables(temp / "lib.db"), cleaned);
}

TEST_F(Window, AScreenReaderReadsEveryRowOfTheListOfBackupSets) {
    BackupSetDialog dialog(root, three_sets);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.windowHandle()->isExposed(); }));
    EXPECT_EQ(dialog.windowTitle(), "Backup wiederherstellen");

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&dialog.sets());
    QAccessibleTableInterface& table = *list->tableInterface();
    const std::vector<QString> read = accessible_rows(table);
    EXPECT_EQ(read, (std::vector<QString>{"17.12.2026 16:40:01|3|48 kB|Rock, Ärger|",
                                          "16.12.2026 09:05:00|12|470 MB|Jazz|",
                                          "01.01.2026 00:00:00|1|3,1 kB|Лебедь|"}));
    QStringList headings;
    for (int i = 0; i < list->childCount(); ++i) {
        if (list->child(i)->role() == QAccessible::ColumnHeader) {
            headings << list->child(i)->text(QAccessible::Name);
        }
    }
    EXPECT_EQ(headings, (QStringList{"Bereinigt am", "Einträge", "Größe", "Bibliotheken"}));
    // The first row is selected and the list has focus on showing, so Enter restores that row
    // straight away.
    EXPECT_EQ(table.selectedRows(), QList<int>{0});
    EXPECT_TRUE(dialog.sets().hasFocus());
    // The prompt names the list.
    EXPECT_EQ(list->text(QAccessible::Name), "Backups von /music/lib.db in /home/u/backups:");
    // Restore is the default button.
    EXPECT_TRUE(dialog.restore_button().isDefault());
    EXPECT_EQ(dialog.restore_button().text(), "Wiederherstellen");
    EXPECT_EQ(dialog.other_button().text(), "Anderes Backup\u2026");
    EXPECT_EQ(dialog.delete_button().text(), "Löschen\u2026");
    EXPECT_TRUE(dialog.delete_button().isEnabled());
}

TEST_F(Window, TheListOfBackupSetsAnswersWhatTheUserDid) {
    using Action = app::BackupSetChoice::Action;
    struct Case {
        const char* name;
        std::function<void(BackupSetDialog&)> act;
        Action action;
        std::size_t row;
    };
    // Centre of a row's rectangle in the list's viewport, where mouse events are sent.
    const auto row_centre = [](BackupSetDialog& dialog, int row) {
        return dialog.sets().visualItemRect(dialog.sets().topLevelItem(row)).center();
    };
    const std::vector<Case> cases = {
        {"Enter", [](BackupSetDialog& d) { QTest::keyClick(&d.sets(), Qt::Key_Return); },
         Action::restore, 0},
        {"the third row, then Restore",
         [](BackupSetDialog& d) {
             QTest::keyClick(&d.sets(), Qt::Key_Down);
             QTest::keyClick(&d.sets(), Qt::Key_Down);
             d.restore_button().click();
         },
         Action::restore, 2},
        {"a double-click on the second row",
         [&](BackupSetDialog& d) {
             // A double-click follows the first click of the two.
             QTest::mouseClick(d.sets().viewport(), Qt::LeftButton, Qt::NoModifier,
                               row_centre(d, 1));
             QTest::mouseDClick(d.sets().viewport(), Qt::LeftButton, Qt::NoModifier,
                                row_centre(d, 1));
         },
         Action::restore, 1},
        {"Other backup set", [](BackupSetDialog& d) { d.other_button().click(); }, Action::other,
         0},
        {"the second row, then Delete",
         [](BackupSetDialog& d) {
             QTest::keyClick(&d.sets(), Qt::Key_Down);
             d.delete_button().click();
         },
         Action::remove, 1},
        {"Cancel", [](BackupSetDialog& d) { cancel_button(d).click(); }, Action::cancel, 0},
        {"Esc", [](BackupSetDialog& d) { QTest::keyClick(&d.sets(), Qt::Key_Escape); },
         Action::cancel, 0},
        {"closed", [](BackupSetDialog& d) { d.close(); }, Action::cancel, 0},
    };
    // Each case gets a fresh dialog, shown and exposed; after the action it must close, and the
    // row is checked only for restore and delete.
    for (const Case& answer : cases) {
        SCOPED_TRACE(answer.name);
        BackupSetDialog dialog(root, three_sets);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.windowHandle()->isExposed(); }));
        answer.act(dialog);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }));
        EXPECT_EQ(dialog.choice().action, answer.action);
        if (answer.action == Action::restore || answer.action == Action::remove) {
            EXPECT_EQ(dialog.choice().row, answer.row);
        }
    }
}

TEST_F(Window, TheListsCancelIsTheToolkitsInTheWindowsLanguage) {
    struct Case {
        const char* language;
        QString cancel;
    };
    for (const Case& language : {Case{"de", "Abbrechen"}, Case{"bg", "Отказ"}, Case{"en", "Cancel"},
                                 Case{"nl", "Annuleren"}}) {
        SCOPED_TRACE(language.language);
        root.findChild<QComboBox*>()->setCurrentText(language.language);
        const QString library = QString::fromStdString(text(language.language, "library"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return heading(1) == library; }));
        // Built after the switch, so its Cancel carries the new language's text.
        const BackupSetDialog dialog(root, three_sets);
        EXPECT_EQ(cancel_button(dialog).text(), language.cancel);
    }
}

}  // namespace
}  // namespace library_cleaner::gui

int main(int argc, char** argv) {
    // The offscreen platform is used unless one is already set, so the tests run without a
    // display; the application exists before any test builds a widget.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
