/*
 * Checks what a screen reader is told while the cleaner window scans, cleans and lists backup
 * sets. AccessibilityEvents switches the platform's accessibility on and installs an update
 * handler. Until it is destroyed, that handler copies each event into `heard`, with its name and
 * value at that moment. The fixture attaches the app to a shown window and keeps a timer answering
 * any message box that opens. announcements then reduces the recorded events to status-line name
 * changes and alerts, in the order they were raised. Each test starts recording just before the
 * action it checks.
 */
#include <QtGui/private/qguiapplication_p.h>
#include <gtest/gtest.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <filesystem>
#include <string>
#include <vector>

#include "accessible_lookup.h"
#include "app/cleaner_app.h"
#include "gui/backup_set_dialog.h"
#include "gui/cleaner_window.h"
#include "gui/dialogs.h"
#include "gui/status_line.h"
#include "library_cleaner/i18n.h"
#include "support/sqlite_fixture.h"

namespace library_cleaner::gui {
namespace {

namespace fs = std::filesystem;
using test_support::find_accessible;

// German text for `key` without arguments. Widgets are found by these names, so the tests rely on
// the window starting in German.
std::string de(std::string_view key) {
    return text("de", key, {});
}

// One event as the platform's screen reader bridge receives it.
struct Heard {
    QAccessible::Event type;
    const QObject* object;
    QString name;
    QString value;
};

// Turns on the platform's accessibility, which offscreen leaves off, so that events are
// delivered, and keeps every event raised while it lives.
class AccessibilityEvents {
  public:
    AccessibilityEvents() {
        // The static handler can reach the recorder only through this pointer, so only one
        // AccessibilityEvents may live at a time.
        current = this;
        was_active = QAccessible::isActive();
        platform().setActive(true);
        // The handler replaced here is kept, and the destructor puts it back before it restores
        // the earlier active state.
        previous = QAccessible::installUpdateHandler(&record);
    }
    ~AccessibilityEvents() {
        QAccessible::installUpdateHandler(previous);
        platform().setActive(was_active);
        current = nullptr;
    }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    std::vector<Heard> heard;

  private:
    static QPlatformAccessibility& platform() {
        return *QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    // Reads the name and value when the event is raised, since the widget may change them again
    // before the test looks. An event without an interface records empty texts.
    static void record(QAccessibleEvent* event) {
        QAccessibleInterface* accessible = event->accessibleInterface();
        current->heard.push_back(
            {event->type(), event->object(),
             accessible != nullptr ? accessible->text(QAccessible::Name) : QString(),
             accessible != nullptr ? accessible->text(QAccessible::Value) : QString()});
    }

    static inline AccessibilityEvents* current = nullptr;
    bool was_active = false;
    QAccessible::UpdateHandler previous = nullptr;
};

// The window with the toolkit's own boxes, each closed with OK as soon as it opens.
class WindowAnnouncements : public ::testing::Test {
  protected:
    WindowAnnouncements() {
        window.attach(app);
        root.show();
        // Waits, up to the default timeout, until the platform shows the window, and reports a
        // failure if it never does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return root.windowHandle()->isExposed(); }));
        // A zero interval fires each time an event loop turns, including the loop a modal box
        // runs. So a box is answered as soon as it is the active modal widget, and with none open
        // the tick does nothing.
        box_closer.setInterval(0);
        QObject::connect(&box_closer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // A question is answered Yes, every other box closed.
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    yes->click();
                } else {
                    box->accept();
                }
            }
        });
        box_closer.start();
    }

    // What a screen reader is told: the status line's name changes and the boxes that open.
    std::vector<std::string> announcements(const std::vector<Heard>& heard) {
        const StatusLine* status_line = test_support::find_exactly<StatusLine>(root);
        std::vector<std::string> told;
        for (const Heard& event : heard) {
            // Matches by object pointer, so name changes of any other widget are left out.
            if (event.type == QAccessible::NameChanged && event.object == status_line) {
                told.push_back("status line: " + event.name.toStdString());
            } else if (event.type == QAccessible::Alert) {
                // An alert is raised when a box opens; the expectations below read its name as the
                // title and its value as the message.
                told.push_back("box " + (event.name + ": " + event.value).toStdString());
            }
        }
        return told;
    }

    // Members are built in this order and destroyed in reverse: the window needs root and dialogs,
    // the app needs the window, and the app goes before the window it uses.
    test_support::TempDir temp;
    QWidget root;
    MessageBoxDialogs dialogs;
    CleanerWindow window{root, dialogs};
    app::CleanerApp app{window};
    QTimer box_closer;
};

TEST_F(WindowAnnouncements, EachStatusChangeIsAnnouncedOnceAndAnErrorBoxAfterIt) {
    struct Case {
        const char* name;
        fs::path database;
        std::vector<std::string> told;
    };
    test_support::make_library_database(temp / "lib.db");
    // Too long for the line, which shows it shortened: only the accessible name holds it whole.
    const fs::path missing_file = temp / (std::string(200, 'm') + ".db");
    const std::string missing =
        text("de", "failure_missing_file", {{"file", missing_file.string()}});
    const std::vector<Case> cases = {
        {"scan",
         temp / "lib.db",
         {"status line: " + de("scanning"),
          "status line: 3 Bibliotheken, 3 Tracks, 3 verwaiste Einträge"}},
        {"failed scan",
         missing_file,
         {"status line: " + de("scanning"), "status line: " + missing,
          "box " + de("error") + ": " + missing}},
    };
    // Both cases use the same window, so the failed scan starts with the first scan's result on
    // the line.
    for (const Case& scan : cases) {
        SCOPED_TRACE(scan.name);
        find_accessible<QRadioButton>(root, "SQLite")->click();
        find_accessible<QLineEdit>(root, QString::fromStdString(de("sqlite_file")))
            ->setText(QString::fromStdString(scan.database.string()));
        // Recording begins after the path is typed, so only the click's events are counted.
        const AccessibilityEvents events;

        find_accessible<QPushButton>(root, QString::fromStdString(de("scan")))->click();

        EXPECT_EQ(announcements(events.heard), scan.told);
    }
    // The visible text is the shortened one, unlike the whole message that the accessible name
    // carried.
    EXPECT_NE(test_support::find_exactly<StatusLine>(root)->text().toStdString(), missing);
}

TEST_F(WindowAnnouncements, ACleanupAfterALanguageSwitchSaysWhatItDoesNotThatItOnlyScans) {
    // Points the per-user data folder into the temporary folder, where the expected backup path
    // below is built.
    const test_support::ScopedEnv local("LOCALAPPDATA", (temp / "local").string().c_str());
    test_support::make_library_database(temp / "lib.db");
    find_accessible<QLineEdit>(root, QString::fromStdString(de("sqlite_file")))
        ->setText(QString::fromStdString((temp / "lib.db").string()));
    find_accessible<QPushButton>(root, QString::fromStdString(de("scan")))->click();
    // On Linux a drop-down's accessible name is its current value, so look it up by type.
    root.findChild<QComboBox*>()->setCurrentText("nl");
    const StatusLine& status_line = *test_support::find_exactly<StatusLine>(root);
    const auto nl = [](std::string_view key) { return text("nl", key, {}); };
    // Recording starts only once the status line reads the Dutch ready text, so the switch's own
    // announcements are not counted.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return status_line.accessibleName().toStdString() == nl("ready"); }));
    const AccessibilityEvents events;

    find_accessible<QPushButton>(root, QString::fromStdString(nl("clean")))->click();

    const std::string cleaned =
        "3 items opgeschoond. Back-up: " +
        QDir::toNativeSeparators(
            QString::fromStdString(
                (temp / "local" / "Sonavelt Library Cleaner" / "backups").string()))
            .toStdString();
    // The expected order: the confirmation box, which the timer answers Yes; the cleanup's steps
    // on the line; its result on the line and then in a box; and the scan that follows with no
    // orphans left.
    EXPECT_EQ(announcements(events.heard),
              (std::vector<std::string>{
                  "box Opschonen bevestigen: " + text("nl", "confirm", {{"orphans", 3}}),
                  "status line: Verweesde items worden opnieuw gecontroleerd \u2026",
                  "status line: Back-up wordt geschreven \u2026",
                  "status line: 3 verweesde items worden verwijderd \u2026",
                  "status line: Wijzigingen worden opgeslagen \u2026",
                  "status line: " + cleaned,
                  "box Opschonen bevestigen: " + cleaned,
                  "status line: " + nl("scanning"),
                  "status line: 3 bibliotheken, 3 tracks, 0 verweesde items",
              }));
}

TEST_F(WindowAnnouncements, TheListOfBackupSetsOpensWithTheFocusOnTheNewestSet) {
    const app::BackupSetList list = {
        "Backup wiederherstellen",
        "Backups von /music/lib.db in /home/u/backups:",
        {"Bereinigt am", "Einträge", "Größe", "Bibliotheken"},
        {{"17.12.2026 16:40:01", "3", "48 kB", "Rock, Ärger"},
         {"16.12.2026 09:05:00", "12", "470 MB", "Jazz"}},
        0,
        "Wiederherstellen",
        "Anderes Backup\u2026",
        "Löschen\u2026"};
    // Recording begins before the dialog is built, so the focus given when it first shows is
    // caught.
    const AccessibilityEvents events;
    BackupSetDialog dialog(root, list);
    dialog.show();
    // The row, after the list that holds it.
    const auto last_focus = [&] {
        std::string last;
        for (const Heard& event : events.heard) {
            if (event.type == QAccessible::Focus) last = event.name.toStdString();
        }
        return last;
    };
    // The first row holds the later of the two dates, so focus must end on it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return last_focus() == "17.12.2026 16:40:01"; }));
}

}  // namespace
}  // namespace library_cleaner::gui
