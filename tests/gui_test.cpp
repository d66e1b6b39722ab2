#include <QtCore/qtestsupport_core.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "accessible_lookup.h"
#include "gui/cleaner_app.h"
#include "gui/dialogs.h"
#include "gui/port_number.h"
#include "library_cleaner/i18n.h"
#include "support/sqlite_fixture.h"

namespace library_cleaner::gui {
namespace {

namespace fs = std::filesystem;
using test_support::dump_tables;
using test_support::find_accessible;
using test_support::make_library_database;
using test_support::run_sql;
using test_support::TempDir;

QString de(std::string_view key, std::initializer_list<NamedValue> values = {}) {
    return QString::fromStdString(text("de", key, values));
}

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

struct Box {
    enum Kind { error, information, question } kind;
    QString title;
    QString text;
    bool operator==(const Box&) const = default;
};

void PrintTo(const Box& box, std::ostream* out) {
    *out << "{" << box.kind << ", " << box.title.toStdString() << ", " << box.text.toStdString()
         << "}";
}

// Answers every box from the test's script and keeps what was shown.
class ScriptedDialogs final : public Dialogs {
  public:
    void show_error(QWidget&, const QString& title, const QString& message) override {
        boxes.push_back({Box::error, title, message});
    }
    void show_information(QWidget&, const QString& title, const QString& message) override {
        boxes.push_back({Box::information, title, message});
    }
    bool ask_yes_no(QWidget&, const QString& title, const QString& question) override {
        boxes.push_back({Box::question, title, question});
        return answer_yes;
    }
    std::optional<QString> choose_file(QWidget&, const QString&) override { return chosen_file; }

    std::vector<Box> boxes;
    bool answer_yes = true;
    std::optional<QString> chosen_file;
};

class WatchedApp final : public CleanerApp {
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
        ++connections;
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
        root.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return root.windowHandle()->isExposed(); }));
    }
    ~Window() override { qunsetenv("LOCALAPPDATA"); }

    template <class W>
    W& widget(const QString& name) {
        W* found = find_accessible<W>(root, name);
        if (found == nullptr) throw std::runtime_error("no widget named " + name.toStdString());
        return *found;
    }
    QLineEdit& field(const QString& name) { return widget<QLineEdit>(name); }
    QPushButton& scan_button() { return widget<QPushButton>(de("scan")); }
    QPushButton& clean_button() { return widget<QPushButton>(de("clean")); }
    QTreeWidget& tree() { return widget<QTreeWidget>("Results"); }
    QString status() { return widget<QLabel>("Status").text(); }

    void scan(const fs::path& database) {
        widget<QRadioButton>("SQLite").click();
        field(de("sqlite_file")).setText(qpath(database));
        scan_button().click();
    }

    // Every cell of the tree, children indented, to compare whole trees.
    std::vector<QString> tree_rows() {
        std::vector<QString> rows;
        for (QTreeWidgetItemIterator it(&tree()); *it; ++it) {
            QString row = (*it)->parent() ? "  " : "";
            for (int column = 0; column < 4; ++column) row += (*it)->text(column) + "|";
            rows.push_back(row);
        }
        return rows;
    }

    fs::path backup_root() const { return temp / "local" / "Sonavelt Library Cleaner"; }

    TempDir temp;
    QWidget root;
    ScriptedDialogs dialogs;
    WatchedApp app{root, dialogs};
};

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

const std::vector<QString> library_database_tree = {
    "2|Jazz|2|0|", "1|Rock|4|2|",  "  10|gone.mp3|||",
    "  11||||",    "3|Ärger|2|1|", "  12|Лебедь.flac|||",
};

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
    EXPECT_EQ(status(), "Bereit \u2013 Scan-Modus, es wird nichts gelöscht.");

    const QTreeWidgetItem& header = *tree().headerItem();
    EXPECT_EQ((QStringList{header.text(0), header.text(1), header.text(2), header.text(3)}),
              (QStringList{"ID", "Bibliothek", "Einträge", "Verwaist"}));
    EXPECT_EQ(tree().topLevelItemCount(), 0);

    // On Linux a drop-down's accessible name is its current value, so look it up by type.
    QComboBox& language = *root.findChild<QComboBox*>();
    EXPECT_FALSE(language.isEditable());
    QStringList codes;
    for (int i = 0; i < language.count(); ++i) codes << language.itemText(i);
    EXPECT_EQ(codes, (QStringList{"de", "en", "nl", "bg"}));
    EXPECT_EQ(language.currentText(), "de");

    for (auto [name, value] : {std::pair{"Host", "127.0.0.1"},
                               {"Port", "3306"},
                               {"Database", "sonavelt"},
                               {"User", "root"},
                               {"Password", ""}}) {
        EXPECT_EQ(field(name).text(), value) << name;
    }
}

TEST_F(Window, KeepsItsSizesAndColumns) {
    EXPECT_EQ(root.size(), QSize(900, 600));
    widget<QRadioButton>("MySQL").click();
    QCoreApplication::processEvents();

    // Fields are measured in characters of their font.
    const std::vector<std::pair<const char*, int>> fields = {
        {"Host", 18}, {"Port", 7}, {"Database", 15}, {"User", 12}, {"Password", 15}};
    for (auto [name, characters] : fields) {
        const QFontMetrics metrics = field(name).fontMetrics();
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
        for (const QLabel* label : root.findChildren<QLabel*>()) {
            if (label->buddy() == &field(name)) row.push_back(label->geometry());
        }
        row.push_back(field(name).geometry());
    }
    ASSERT_EQ(row.size(), 2 * fields.size());
    for (std::size_t i = 1; i < row.size(); ++i) EXPECT_LT(row[i - 1].right(), row[i].left()) << i;
    EXPECT_LE(field("Password").mapTo(&root, QPoint(field("Password").width(), 0)).x(), 760);

    const QHeaderView& header = *tree().header();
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
    EXPECT_EQ(password.displayText(), "******");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&password);
    EXPECT_FALSE(accessible->text(QAccessible::Value).contains("geheim"));
    if (QAccessibleTextInterface* text = accessible->textInterface()) {
        EXPECT_FALSE(text->text(0, text->characterCount()).contains("geheim"));
    }
    EXPECT_NO_THROW(tree());
    EXPECT_NO_THROW(status());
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
        widget<QPushButton>(in(shown, "scan")).click();
        ASSERT_NE(status(), in(shown, "ready"));

        language.setCurrentText(QString::fromStdString(code));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tree().headerItem()->text(1) == in(code, "library"); }));
        shown = code;
        EXPECT_EQ(root.windowTitle(), in(code, "title"));
        EXPECT_EQ(connection.title(), in(code, "database"));
        EXPECT_EQ(field(in(code, "sqlite_file")).text(), qpath(temp / "lib.db"));
        EXPECT_NO_THROW(widget<QPushButton>(in(code, "browse")));
        EXPECT_NO_THROW(widget<QPushButton>(in(code, "scan")));
        EXPECT_NO_THROW(widget<QPushButton>(in(code, "clean")));
        EXPECT_EQ(tree().headerItem()->text(2), in(code, "entries"));
        EXPECT_EQ(tree().headerItem()->text(3), in(code, "orphans"));
        EXPECT_EQ(status(), in(code, "ready"));
    }
}

TEST_F(Window, SwitchingToMySQLAndBackKeepsEveryField) {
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
    dialogs.chosen_file = std::nullopt;
    widget<QPushButton>("Durchsuchen").click();
    EXPECT_EQ(field("SQLite-Datei").text(), "kept.db");

    dialogs.chosen_file = "/music/picked.db";
    widget<QPushButton>("Durchsuchen").click();
    EXPECT_EQ(field("SQLite-Datei").text(), "/music/picked.db");
}

TEST(PortNumber, AcceptsSignedUnicodeDigitsWithSingleUnderscoresAndSurroundingSpace) {
    const std::vector<std::pair<QString, Integer>> valid = {
        {"3306", 3306},
        {" \t3306\n", 3306},
        {"\u00a03306\u2003", 3306},
        {"+3306", 3306},
        {"-1", -1},
        {"007", 7},
        {"3_3_0_6", 3306},
        {"\u0663\u0663\u0660\u0666", 3306},                                      // Arabic-Indic
        {"\uff13\uff13\uff10\uff16", 3306},                                      // fullwidth
        {QString::fromUcs4(U"\U0001D7D1\U0001D7D1\U0001D7CE\U0001D7D4"), 3306},  // outside BMP
        {"99999999999999999999999", Integer("99999999999999999999999")},
    };
    for (const auto& [input, expected] : valid) {
        EXPECT_EQ(port_number(input), expected) << input.toStdString();
    }
    for (const QString input : {"", " ", "+", "-", "_3306", "3306_", "33__06", "+_3306", "33 06",
                                "3306.0", "0x10", "+-1", "1e3", "3306a", "\u00b2", "\u2167"}) {
        EXPECT_THROW(port_number(input), std::invalid_argument) << input.toStdString();
    }
}

TEST_F(Window, ScanShowsEachLibraryWithItsOrphanedEntries) {
    make_library_database(temp / "lib.db");
    const std::string before = dump_tables(temp / "lib.db");
    scan(temp / "lib.db");

    EXPECT_EQ(dialogs.boxes, std::vector<Box>{});
    EXPECT_EQ(tree_rows(), library_database_tree);
    for (int row = 0; row < tree().topLevelItemCount(); ++row) {
        const QTreeWidgetItem& library = *tree().topLevelItem(row);
        EXPECT_FALSE(library.isExpanded());
        EXPECT_TRUE(library.textAlignment(2) & Qt::AlignRight);
        EXPECT_TRUE(library.textAlignment(3) & Qt::AlignRight);
    }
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
    EXPECT_FALSE(clean_button().isEnabled());
    EXPECT_EQ(tree_rows(), std::vector<QString>{"5|Solo|2|0|"});
    EXPECT_EQ(status(), "1 Bibliotheken, 1 Tracks, 0 verwaiste Einträge");
}

TEST_F(Window, AFailedScanKeepsTheEarlierResultAndReportsTheError) {
    make_library_database(temp / "lib.db");
    run_sql(temp / "other.db", "CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
        int connections;
    };
    const std::vector<Case> cases = {
        {"missing file", [&] { field("SQLite-Datei").setText(qpath(temp / "missing.db")); },
         "SQLite database not found: " + qpath(temp / "missing.db"), 1},
        {"missing table", [&] { field("SQLite-Datei").setText(qpath(temp / "other.db")); },
         "Required Sonavelt table is missing: libraries", 1},
        {"port that is no number",
         [&] {
             widget<QRadioButton>("MySQL").click();
             field("Port").setText("33o6");
         },
         "Port is not a whole number: \"33o6\"", 0},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        scan(temp / "lib.db");
        const std::optional<ScanResult> earlier = app.last_result;
        failure.arrange();
        dialogs.boxes.clear();
        app.connections = 0;

        scan_button().click();

        EXPECT_EQ(dialogs.boxes, (std::vector<Box>{{Box::error, "Fehler", failure.message}}));
        EXPECT_EQ(status(), failure.message);
        EXPECT_EQ(app.connections, failure.connections);
        EXPECT_EQ(tree_rows(), library_database_tree);
        EXPECT_EQ(app.last_result, earlier);
        EXPECT_TRUE(clean_button().isEnabled());
        EXPECT_TRUE(scan_button().isEnabled());
    }
}

// Notes what the status line showed each time it was painted.
class PaintRecorder : public QObject {
  public:
    explicit PaintRecorder(QLabel& label) : label_(label) { label.installEventFilter(this); }
    std::vector<QString> painted;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted.push_back(label_.text());
        return false;
    }

  private:
    QLabel& label_;
};

TEST_F(Window, WhileTheScanRunsScanIsDisabledAndTheScanningTextIsOnScreen) {
    make_library_database(temp / "lib.db");
    for (const fs::path& database : {temp / "lib.db", temp / "missing.db"}) {
        SCOPED_TRACE(database.string());
        PaintRecorder recorder(widget<QLabel>("Status"));
        bool scan_enabled = true;
        bool waiting = false;
        std::vector<QString> painted;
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
        EXPECT_TRUE(scan_button().isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(Window, CleanWithNothingToCleanOnlySaysSo) {
    make_database_without_orphans(temp / "none.db");
    for (bool scanned_first : {false, true}) {
        SCOPED_TRACE(scanned_first ? "nothing orphaned" : "no scan yet");
        if (scanned_first) scan(temp / "none.db");
        const int connections = app.connections;
        dialogs.boxes.clear();
        // The command checks for itself even when the button is forced on.
        clean_button().setEnabled(true);
        clean_button().click();
        EXPECT_EQ(dialogs.boxes, (std::vector<Box>{{Box::information, "Bereinigung bestätigen",
                                                    "Keine verwaisten Einträge vorhanden."}}));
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
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    EXPECT_EQ(tree_rows(), (std::vector<QString>{"2|Jazz|2|0|", "1|Rock|2|0|", "3|Ärger|1|0|"}));
    EXPECT_EQ(status(), "3 Bibliotheken, 3 Tracks, 0 verwaiste Einträge");
    EXPECT_EQ(app.last_result->orphan_count(), 0u);
    EXPECT_FALSE(clean_button().isEnabled());
    EXPECT_TRUE(scan_button().isEnabled());
}

TEST_F(Window, EntriesAlreadyGoneAreReportedAsZeroWithoutABackup) {
    make_library_database(temp / "lib.db");
    scan(temp / "lib.db");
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
    };
    const std::vector<Case> cases = {
        {"backup folder cannot be made",
         [&](const fs::path&) {
             std::ofstream(temp / "blocker") << "a file where the folder should go";
             qputenv("LOCALAPPDATA", QByteArray::fromStdString((temp / "blocker").string()));
         }},
        {"database gone", [](const fs::path& database) { fs::remove(database); }},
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
        EXPECT_FALSE(error.text.isEmpty());
        EXPECT_EQ(status(), error.text);
        EXPECT_TRUE(scan_button().isEnabled());
        EXPECT_FALSE(clean_button().isEnabled());
        EXPECT_EQ(app.last_result->orphan_count(), 3u);
        if (fs::exists(database)) {
            EXPECT_EQ(dump_tables(database), before);
        }
    }
}

}  // namespace
}  // namespace library_cleaner::gui

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
