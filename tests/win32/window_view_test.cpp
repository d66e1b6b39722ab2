// The Windows window as a view, through its real controls and real modal boxes.
#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <set>

#include "support/sqlite_fixture.h"
#include "win32/backup_set_dialog.h"
#include "win32/cleaner_window.h"
#include "win32/control_ids.h"
#include "win32/status_line.h"
#include "win32/window_driver.h"
#include "win32/window_metrics.h"

namespace {

using namespace library_cleaner;
using namespace library_cleaner::win32;
using namespace win32_test;
using namespace std::chrono_literals;

// Shows the real window without the app flow. Each event only counts itself under its name in
// events, so a test sees which user action reached which handler and how often.
class WindowView : public ::testing::Test {
  protected:
    WindowView() {
        window.set_events({[this] { ++events["scan"]; }, [this] { ++events["clean"]; },
                           [this] { ++events["browse"]; }, [this] { ++events["switch_database"]; },
                           [this] { ++events["connection_changed"]; },
                           [this] { ++events["language_check"]; },
                           [this] { ++events["restore"]; }});
        window.show(SW_SHOWNORMAL);
    }

    HWND control(int id) const { return GetDlgItem(window.handle(), id); }
    HWND list() const { return control(id_results); }
    // The control's rectangle in the window's client coordinates. GetWindowRect gives screen
    // coordinates, and MapWindowPoints from the screen (null) converts both corners, reading the
    // RECT as two POINTs. A left of 12 therefore means 12 pixels inside the client area.
    RECT place(int id) const {
        RECT rect{};
        GetWindowRect(control(id), &rect);
        MapWindowPoints(nullptr, window.handle(), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    // A short pump lets posted input be handled by the same translation and dispatch as the
    // program's loop.
    void pump() { pump_for(window.handle(), 30ms); }

    CleanerWindow window;
    // operator[] adds a zero entry, so asking for an event that never fired reads 0.
    std::map<std::string, int> events;
};

// Three libraries that are out of order in every column: ids 10, 9, 100; names Zebra, Ärger,
// apfel; counts 100, 5, 20; entries 0, 2, 1, and the orphan column shows that number of entries.
// Ärger lists b.mp3 before a.mp3. The track id of b.mp3 is larger than any 64-bit unsigned value,
// so it must display and sort as a number of any length.
std::shared_ptr<const ScanResult> sample_result() {
    auto result = std::make_shared<ScanResult>();
    result->tracks_count = 40;
    // Zebra has no entries: its orphan cell reads "0" and Right cannot expand it.
    result->libraries.push_back({10, "Zebra", "library_10", 100, {}});
    result->libraries.push_back(
        {9,
         "Ärger",
         "library_9",
         5,
         {{9, "Ärger", 1, Integer("18446744073709551617"), "C:\\Musik\\b.mp3"},
          {9, "Ärger", 2, 7, "C:\\Musik\\a.mp3"}}});
    result->libraries.push_back(
        {100, "apfel", "library_100", 20, {{100, "apfel", 3, 12, "x.flac"}}});
    return result;
}

// The default client area is 900 by 600. The minimum track size is checked against a 760 by 480
// client area, grown to the outer frame with the same styles the window is made with.
TEST_F(WindowView, LaysOutEveryControlAsOnLinux) {
    RECT client{};
    GetClientRect(window.handle(), &client);
    EXPECT_EQ(client.right, 900);
    EXPECT_EQ(client.bottom, 600);
    MINMAXINFO limits{};
    SendMessageW(window.handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT minimum{0, 0, 760, 480};
    // WM_GETMINMAXINFO reports outer window sizes, so the minimum client rectangle is grown by the
    // frame before comparing.
    AdjustWindowRectEx(&minimum, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
    EXPECT_EQ(limits.ptMinTrackSize.x, minimum.right - minimum.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, minimum.bottom - minimum.top);

    // Top bar, frame, buttons, tree, status line, from top to bottom, 12 inside the window.
    EXPECT_EQ(place(id_sqlite_kind).left, 12);
    EXPECT_EQ(place(id_sqlite_kind).top, 12);
    // A gap of 8 between the two kind buttons.
    EXPECT_EQ(place(id_mysql_kind).left, place(id_sqlite_kind).right + 8);
    EXPECT_EQ(place(id_language).right, 900 - 12);
    // The language list is kept narrow, under 100, at the right end of the top bar.
    EXPECT_LT(place(id_language).right - place(id_language).left, 100);
    EXPECT_EQ(place(id_connection_frame).left, 12);
    EXPECT_EQ(place(id_connection_frame).right, 900 - 12);
    EXPECT_EQ(place(id_clean).right, 900 - 12);
    EXPECT_EQ(place(id_scan).right + 8, place(id_clean).left);
    // Vertical gaps of 10 separate the frame, the button bar, the list and the status line.
    EXPECT_EQ(place(id_scan).top, place(id_connection_frame).bottom + 10);
    // Restore at the left end of the button bar, away from Scan and Clean.
    EXPECT_EQ(place(id_restore).left, 12);
    EXPECT_EQ(place(id_restore).top, place(id_scan).top);
    EXPECT_EQ(place(id_restore).bottom, place(id_scan).bottom);
    EXPECT_LT(place(id_restore).right, place(id_scan).left);
    EXPECT_EQ(place(id_results).top, place(id_scan).bottom + 10);
    EXPECT_EQ(place(id_status).top, place(id_results).bottom + 10);
    EXPECT_EQ(place(id_status).bottom, 600 - 12);
    EXPECT_EQ(place(id_status).right, 900 - 12);
    // The progress bar exists but stays hidden until a command begins.
    EXPECT_FALSE(IsWindowVisible(control(id_progress)));

    // The SQLite row at full width inside the frame; the MySQL row hidden.
    EXPECT_TRUE(IsWindowVisible(control(id_sqlite_path)));
    EXPECT_FALSE(IsWindowVisible(control(id_host)));
    // The frame ends 12 from the window's edge and the Browse button ends 10 inside the frame: 900
    // - 12 - 10 = 878.
    EXPECT_EQ(place(id_browse).right, 900 - 12 - 10);
    EXPECT_EQ(place(id_sqlite_path).left, place(id_sqlite_label).right + 8);
    EXPECT_EQ(place(id_browse).left, place(id_sqlite_path).right + 8);

    // Columns: ID 70, then 360, 100 and 100, the counts right-aligned.
    const std::vector<int> widths{70, 360, 100, 100};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(ListView_GetColumnWidth(list(), column), widths[column]) << column;
    }
    for (int column = 0; column < 4; ++column) {
        LVCOLUMNW heading{};
        heading.mask = LVCF_FMT;
        ASSERT_TRUE(ListView_GetColumn(list(), column, &heading)) << column;
        // LVCFMT_JUSTIFYMASK keeps only the alignment bits. Columns 2 and 3, the counts, are
        // right-aligned; ID and name are left-aligned.
        EXPECT_EQ(heading.fmt & LVCFMT_JUSTIFYMASK, column >= 2 ? LVCFMT_RIGHT : LVCFMT_LEFT)
            << column;
    }
    EXPECT_EQ(row_count(list()), 0);
    // With no result yet, Clean starts disabled.
    EXPECT_FALSE(IsWindowEnabled(control(id_clean)));
}

// Computes from measured text the width at which the MySQL row just fits, then checks the layout
// at that width, one pixel below it, the smallest window and a wide one. Both the window's own
// host label and one too long for the smallest window are tried.
TEST_F(WindowView, MysqlRowKeepsLabelsBeforeFieldsAtTheSmallestSize) {
    window.show_connection_row(true);
    for (int id : {id_sqlite_label, id_sqlite_path, id_browse}) {
        EXPECT_FALSE(IsWindowVisible(control(id))) << id;
    }
    const std::vector<std::pair<int, int>> pairs{{id_host_label, id_host},
                                                 {id_port_label, id_port},
                                                 {id_database_label, id_database},
                                                 {id_user_label, id_user},
                                                 {id_password_label, id_password}};
    // Digits each field is sized for, matched by index with pairs: host 18, port 7, database 15,
    // user 12, password 15.
    const std::vector<int> characters{18, 7, 15, 12, 15};
    const WindowMetrics metrics(window_dpi(window.handle()));
    // Sets the client area to width by 480, converted to an outer size the same way the window's
    // own minimum is.
    const auto resize = [&](int width) {
        RECT frame{0, 0, width, 480};
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
        SetWindowPos(window.handle(), nullptr, 0, 0, frame.right - frame.left,
                     frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    };
    // Saved so the real label can be put back after the long one has been tried.
    const std::wstring host_label = text_of(control(id_host_label));
    // The window's own labels, and a long one that makes the row too wide for the smallest
    // window in any font.
    for (const std::wstring& host : {host_label, host_label + std::wstring(16, L'W')}) {
        SetWindowTextW(control(id_host_label), host.c_str());
        // The width at which the row just fits, from the texts as this machine's font measures
        // them: labels, fields as many digits wide as typed, the gaps, the frame and margins.
        std::vector<int> typed;
        // Fixed room, scaled to the window's DPI: the window margin of 12 and the frame inset of
        // 10 on each side.
        int fitting = 2 * metrics.scaled(12) + 2 * metrics.scaled(10);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // A field is as many digits wide as it is sized for, plus 10 for its frame and
            // margins.
            typed.push_back(metrics.digits_width(characters[i]) + metrics.scaled(10));
            // Each pair adds its label's measured width, a gap of 3 to the field, the field, and a
            // gap of 9 before the next pair; the last 9 is also counted, as the check after the
            // loop expects.
            fitting += metrics.text_width(text_of(control(pairs[i].first))) + metrics.scaled(3) +
                       typed[i] + metrics.scaled(9);
        }
        const int smallest = 760;
        if (host != host_label) {
            // The long label has to overflow 760, or the shrinking branch below would never run.
            ASSERT_GT(fitting, smallest);
        }
        // The set drops duplicates. With fitting at 820 the widths are {760, 819, 820, 900}; with
        // fitting at 950 they are {760, 949, 950}, since 950 replaces 900.
        std::set<int> widths{smallest, std::max(fitting, 900)};
        if (fitting > smallest) widths.insert({fitting - 1, fitting});
        for (int width : widths) {
            SCOPED_TRACE(width);
            resize(width);
            // Each label must start at or after the end of the previous field plus its gap of 9;
            // the first is compared with the frame's left edge.
            int previous_right = place(id_connection_frame).left;
            int given = 0;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const auto [label, field] = pairs[i];
                EXPECT_TRUE(IsWindowVisible(control(field)));
                EXPECT_GE(place(label).left, previous_right);
                EXPECT_EQ(place(field).left, place(label).right + 3);
                // As many digits as typed, frame and margins included, where the row fits;
                // narrower where it does not.
                const int field_width = place(field).right - place(field).left;
                // Where the row fits, each field gets exactly its typed width; below that width it
                // may only get narrower.
                if (width >= fitting) {
                    EXPECT_EQ(field_width, typed[i]) << i;
                } else {
                    EXPECT_LE(field_width, typed[i]) << i;
                }
                given += field_width;
                previous_right = place(field).right + 9;
            }
            if (width >= fitting) {
                EXPECT_LE(previous_right, place(id_connection_frame).right - 10);
            } else {
                // The fields give way together, and take exactly the room there is.
                EXPECT_LT(given, std::accumulate(typed.begin(), typed.end(), 0));
                EXPECT_EQ(previous_right, place(id_connection_frame).right - 10);
            }
        }
    }
    SetWindowTextW(control(id_host_label), host_label.c_str());
    // Going back to SQLite hides the MySQL row again; the password field stays masked with '*'.
    window.show_connection_row(false);
    EXPECT_TRUE(IsWindowVisible(control(id_sqlite_path)));
    EXPECT_FALSE(IsWindowVisible(control(id_password)));
    EXPECT_EQ(SendMessageW(control(id_password), EM_GETPASSWORDCHAR, 0, 0), L'*');
}

TEST_F(WindowView, TabOrderAndLabelsBeforeTheirFields) {
    window.show_connection_row(true);
    std::vector<int> order;
    // A null start gives the first tab stop. The walk ends when the next item wraps round to the
    // first or when there is none, so it cannot loop forever.
    HWND first = GetNextDlgTabItem(window.handle(), nullptr, FALSE);
    for (HWND item = first; item != nullptr;) {
        order.push_back(GetDlgCtrlID(item));
        item = GetNextDlgTabItem(window.handle(), item, FALSE);
        if (item == first) break;
    }
    // The Clean button is disabled and so left out.
    EXPECT_EQ(order, (std::vector<int>{id_sqlite_kind, id_language, id_host, id_port, id_database,
                                       id_user, id_password, id_restore, id_scan, id_results}));
    // Screen readers name a field by the static text right before it.
    const std::map<int, std::wstring> labels{
        {id_host, L"Host"}, {id_port, L"Port"},         {id_database, L"Database"},
        {id_user, L"User"}, {id_password, L"Password"}, {id_language, L"Language"},
    };
    // GW_HWNDPREV gives the sibling just before the field in z-order, which has to be its label.
    for (const auto& [field, label] : labels) {
        EXPECT_EQ(text_of(GetWindow(control(field), GW_HWNDPREV)), label) << field;
    }
    EXPECT_EQ(GetWindow(control(id_sqlite_path), GW_HWNDPREV), control(id_sqlite_label));
}

TEST_F(WindowView, TextsGoToTheirControlsAndHeadingsKeepTheirAlignment) {
    window.set_text(app::Text::window_title, "Sonavelt Library Cleaner v1.0.0");
    window.set_text(app::Text::connection_frame, "Datenbank");
    window.set_text(app::Text::sqlite_file, "SQLite-Datei");
    window.set_text(app::Text::browse, "Durchsuchen");
    // A Cyrillic text checks that set_text carries non-Latin UTF-8 through to the control.
    window.set_text(app::Text::scan, "Проверка");
    window.set_text(app::Text::clean, "Verwaiste Einträge bereinigen");
    window.set_text(app::Text::library_heading, "Bibliothek");
    window.set_text(app::Text::entries_heading, "Einträge");
    window.set_text(app::Text::orphans_heading, "Verwaist");
    EXPECT_EQ(text_of(window.handle()), L"Sonavelt Library Cleaner v1.0.0");
    EXPECT_EQ(text_of(control(id_connection_frame)), L"Datenbank");
    EXPECT_EQ(text_of(control(id_sqlite_label)), L"SQLite-Datei");
    EXPECT_EQ(text_of(control(id_browse)), L"Durchsuchen");
    EXPECT_EQ(text_of(control(id_scan)), L"Проверка");
    EXPECT_EQ(text_of(control(id_clean)), L"Verwaiste Einträge bereinigen");
    const std::vector<std::pair<std::wstring, int>> headings{{L"ID", LVCFMT_LEFT},
                                                             {L"Bibliothek", LVCFMT_LEFT},
                                                             {L"Einträge", LVCFMT_RIGHT},
                                                             {L"Verwaist", LVCFMT_RIGHT}};
    // Each heading's text and format are read into a 64-character buffer.
    for (int column = 0; column < 4; ++column) {
        wchar_t text[64] = {};
        LVCOLUMNW item{};
        item.mask = LVCF_TEXT | LVCF_FMT;
        item.pszText = text;
        item.cchTextMax = 64;
        ListView_GetColumn(list(), column, &item);
        // The wchar_t array is compared as a null-terminated string against the wide string.
        EXPECT_EQ(text, headings[column].first);
        EXPECT_EQ(item.fmt & LVCFMT_JUSTIFYMASK, headings[column].second) << column;
    }
    // A longer button text widens the button; Clean stays at the right end.
    EXPECT_GT(place(id_clean).right - place(id_clean).left,
              static_cast<long>(place(id_scan).right - place(id_scan).left));
    EXPECT_EQ(place(id_clean).right, 900 - 12);
}

TEST_F(WindowView, FieldsTravelAsUtf8BothWays) {
    const std::string path = "C:\\Users\\Jürgen\\Лебедь\\tracks.db";
    window.set_sqlite_path(path);
    SetWindowTextW(control(id_password), L"pässwörd");
    // Arabic-Indic digits come back as typed, in UTF-8, and are not turned into ASCII digits; the
    // port travels as text.
    SetWindowTextW(control(id_port), L"٣٣٠٦");
    const app::ConnectionFields fields = window.connection_fields();
    EXPECT_FALSE(fields.mysql);
    EXPECT_EQ(fields.sqlite_path, path);
    EXPECT_EQ(fields.host, "127.0.0.1");
    EXPECT_EQ(fields.port, "\u0663\u0663\u0660\u0666");
    EXPECT_EQ(fields.database, "sonavelt");
    EXPECT_EQ(fields.user, "root");
    EXPECT_EQ(fields.password, "pässwörd");
    EXPECT_EQ(text_of(control(id_sqlite_path)), L"C:\\Users\\Jürgen\\Лебедь\\tracks.db");
}

TEST_F(WindowView, UserActionsReachTheFlow) {
    events.clear();
    // Choosing MySQL reports one database switch.
    SendMessageW(control(id_mysql_kind), BM_CLICK, 0, 0);
    EXPECT_TRUE(window.connection_fields().mysql);
    EXPECT_EQ(events["switch_database"], 1);
    // The kind already chosen: nothing changed.
    SendMessageW(control(id_mysql_kind), BM_CLICK, 0, 0);
    EXPECT_EQ(events["switch_database"], 1);
    SendMessageW(control(id_sqlite_kind), BM_CLICK, 0, 0);
    EXPECT_FALSE(window.connection_fields().mysql);
    EXPECT_EQ(events["switch_database"], 2);

    // Changing the text of any connection field, even in code, reports exactly one connection
    // change.
    for (int field : {id_sqlite_path, id_host, id_port, id_database, id_user, id_password}) {
        events.clear();
        SetWindowTextW(control(field), L"x");
        EXPECT_EQ(events["connection_changed"], 1) << field;
    }
    SendMessageW(control(id_browse), BM_CLICK, 0, 0);
    SendMessageW(control(id_scan), BM_CLICK, 0, 0);
    // Clean starts disabled, so it is enabled before its click is sent.
    window.set_enabled(app::Command::clean, true);
    SendMessageW(control(id_clean), BM_CLICK, 0, 0);
    EXPECT_EQ(events["browse"], 1);
    EXPECT_EQ(events["scan"], 1);
    EXPECT_EQ(events["clean"], 1);
    SendMessageW(control(id_restore), BM_CLICK, 0, 0);
    EXPECT_EQ(events["restore"], 1);
    // set_enabled changes the real control, and is_enabled reads the same state back.
    window.set_enabled(app::Command::restore, false);
    EXPECT_FALSE(IsWindowEnabled(control(id_restore)));
    EXPECT_FALSE(window.is_enabled(app::Command::restore));
    window.set_enabled(app::Command::restore, true);
    EXPECT_TRUE(IsWindowEnabled(control(id_restore)));
    EXPECT_TRUE(window.is_enabled(app::Command::clean));
    window.set_enabled(app::Command::clean, false);
    EXPECT_FALSE(IsWindowEnabled(control(id_clean)));

    // The language list as chosen.
    SendMessageW(control(id_language), CB_SETCURSEL, 3, 0);
    EXPECT_EQ(window.selected_language(), "bg");
}

// Enter arrives as real keyboard input: WM_KEYDOWN and WM_CHAR are posted and then pumped, so the
// window's own key handling decides what happens, not a direct call.
TEST_F(WindowView, EnterInAFieldScansWhileScanIsEnabled) {
    for (int field : {id_sqlite_path, id_host, id_port, id_database, id_user, id_password}) {
        events.clear();
        // Focus is set so the field being tested is the focused one when the key is handled.
        SetFocus(control(field));
        PostMessageW(control(field), WM_KEYDOWN, VK_RETURN, 1);
        PostMessageW(control(field), WM_CHAR, L'\r', 1);
        pump();
        EXPECT_EQ(events["scan"], 1) << field;
    }
    // With Scan disabled, Enter in a field must not start a scan.
    window.set_enabled(app::Command::scan, false);
    events.clear();
    PostMessageW(control(id_sqlite_path), WM_KEYDOWN, VK_RETURN, 1);
    pump();
    EXPECT_EQ(events["scan"], 0);
}

TEST_F(WindowView, TreeShowsTheRecordsCollapsedAndExpandsIntoIndentedEntries) {
    window.show_result(sample_result());
    ASSERT_EQ(row_count(list()), 3);
    EXPECT_EQ(cell(list(), 0, 0), L"10");
    EXPECT_EQ(cell(list(), 0, 1), L"Zebra");
    EXPECT_EQ(cell(list(), 0, 2), L"100");
    EXPECT_EQ(cell(list(), 0, 3), L"0");
    EXPECT_EQ(cell(list(), 1, 1), L"Ärger");

    // Ärger, row 1, is focused and selected, and Right expands it: 3 libraries plus 2 entries make
    // 5 rows.
    ListView_SetItemState(list(), 1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    key(list(), VK_RIGHT);
    ASSERT_EQ(row_count(list()), 5);
    EXPECT_EQ(cell(list(), 2, 0), L"18446744073709551617");
    EXPECT_EQ(cell(list(), 2, 1), L"C:\\Musik\\b.mp3");
    // Entries leave the count cells empty.
    EXPECT_EQ(cell(list(), 2, 2), L"");
    EXPECT_EQ(cell(list(), 3, 0), L"7");
    LVITEMW item{};
    item.mask = LVIF_INDENT;
    // Entries are indented by one level; library rows are not.
    item.iItem = 2;
    ListView_GetItem(list(), &item);
    EXPECT_EQ(item.iIndent, 1);
    item.iItem = 1;
    ListView_GetItem(list(), &item);
    EXPECT_EQ(item.iIndent, 0);
    // The ID column widened for a 20-digit id after its indentation.
    EXPECT_GT(ListView_GetColumnWidth(list(), 0), 70);

    // Left on an entry goes to its library; Left there collapses it.
    ListView_SetItemState(list(), 3, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    key(list(), VK_LEFT);
    EXPECT_EQ(ListView_GetNextItem(list(), -1, LVNI_FOCUSED), 1);
    key(list(), VK_LEFT);
    EXPECT_EQ(row_count(list()), 3);

    // A new result starts collapsed again.
    key(list(), VK_RIGHT);
    const int id_width = ListView_GetColumnWidth(list(), 0);
    window.show_result(sample_result());
    EXPECT_EQ(row_count(list()), 3);
    EXPECT_EQ(ListView_GetColumnWidth(list(), 0), id_width);
    window.show_result(std::make_shared<const ScanResult>());
    EXPECT_EQ(row_count(list()), 0);
    EXPECT_EQ(ListView_GetColumnWidth(list(), 0), 70);
}

TEST_F(WindowView, HeadingsSortNumbersByValueAndNamesByLocale) {
    window.show_result(sample_result());
    const auto first_column = [this] {
        std::vector<std::wstring> ids;
        for (int row = 0; row < row_count(list()); ++row) ids.push_back(cell(list(), row, 0));
        return ids;
    };
    // Ids sort by value: ascending 9, 10, 100, where text order would give 10, 100, 9. A second
    // click on the same heading reverses the order.
    click_heading(list(), 0);
    EXPECT_EQ(first_column(), (std::vector<std::wstring>{L"9", L"10", L"100"}));
    click_heading(list(), 0);
    EXPECT_EQ(first_column(), (std::vector<std::wstring>{L"100", L"10", L"9"}));
    // A new column sorts ascending. Counts 5, 20, 100 give ids 9, 100, 10.
    click_heading(list(), 2);
    EXPECT_EQ(first_column(), (std::vector<std::wstring>{L"9", L"100", L"10"}));
    // Names sort by locale: apfel, Ärger, Zebra. Plain code-point order would put Zebra first,
    // since uppercase comes before lowercase, and Ä last.
    click_heading(list(), 1);
    EXPECT_EQ(first_column(), (std::vector<std::wstring>{L"100", L"9", L"10"}));
    HDITEMW heading{};
    heading.mask = HDI_FORMAT;
    Header_GetItem(ListView_GetHeader(list()), 1, &heading);
    // The sorted heading shows the ascending arrow.
    EXPECT_TRUE(heading.fmt & HDF_SORTUP);

    // Entries sort within their library: by track id as a number.
    ListView_SetItemState(list(), 1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    // With Ärger expanded, its entries stay right under it: 7 and then the very long id, in
    // numeric order.
    key(list(), VK_RIGHT);
    click_heading(list(), 0);
    EXPECT_EQ(first_column(),
              (std::vector<std::wstring>{L"9", L"7", L"18446744073709551617", L"10", L"100"}));
    // Sorting by name keeps the entries with their library, a.mp3 before b.mp3.
    click_heading(list(), 1);
    EXPECT_EQ(first_column(),
              (std::vector<std::wstring>{L"100", L"9", L"7", L"18446744073709551617", L"10"}));
}

TEST_F(WindowView, SortingKeepsEntriesInTheOrderShownAndSelectedRowsWithTheirRecords) {
    window.show_result(sample_result());
    ListView_SetItemState(list(), 1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    key(list(), VK_RIGHT);
    // Index -1 clears the selection on every row, so only b.mp3 is selected afterwards.
    ListView_SetItemState(list(), -1, 0, LVIS_SELECTED);
    // The entry b.mp3 of Ärger.
    ListView_SetItemState(list(), 2, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    const auto shown = [this] {
        std::wstring ids;
        for (int row = 0; row < row_count(list()); ++row) {
            const bool selected = ListView_GetItemState(list(), row, LVIS_SELECTED) != 0;
            ids += cell(list(), row, 0) + (selected ? L"* " : L" ");
        }
        return ids;
    };
    // Before any sort, the entries keep their given order, b.mp3 before a.mp3, and only b.mp3 is
    // selected.
    ASSERT_EQ(shown(), L"10 9 18446744073709551617* 7 100 ");
    struct Click {
        int column;
        std::wstring shown;
        int focused;
    };
    // For each sort, the selection and the focus move with the b.mp3 entry. By name, a.mp3 sorts
    // first, so b.mp3 ends up in row 3.
    for (const Click& click : {
             Click{1, L"100 9 7 18446744073709551617* 10 ", 3},  // apfel, Ärger, Zebra; a, b
             Click{2, L"9 7 18446744073709551617* 100 10 ", 2},  // 5, 20, 100: a, b as shown
             Click{3, L"10 100 9 7 18446744073709551617* ", 4},  // orphans 0, 1, 2
         }) {
        click_heading(list(), click.column);
        EXPECT_EQ(shown(), click.shown) << click.column;
        EXPECT_EQ(ListView_GetNextItem(list(), -1, LVNI_FOCUSED), click.focused) << click.column;
    }
    // Holding the clipboard turn until the end of the test keeps other test programs from
    // overwriting the copy before it is read.
    const ClipboardTurn turn;
    // Only the selected row is copied: id, path and two empty count cells, separated by tabs and
    // ended by CRLF.
    key(list(), 'C', true);
    EXPECT_EQ(clipboard_text(), L"18446744073709551617\tC:\\Musik\\b.mp3\t\t\r\n");
}

TEST_F(WindowView, CtrlCCopiesTheSelectedRowsInTheirOrder) {
    window.show_result(sample_result());
    ListView_SetItemState(list(), 1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    key(list(), VK_RIGHT);
    // The entry is selected before its library, yet the copy lists them in display order, the
    // library first.
    ListView_SetItemState(list(), 3, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetItemState(list(), 1, LVIS_SELECTED, LVIS_SELECTED);
    const ClipboardTurn turn;
    key(list(), 'C', true);
    EXPECT_EQ(clipboard_text(), L"9\tÄrger\t5\t2\r\n7\tC:\\Musik\\a.mp3\t\t\r\n");
    // Without Ctrl, C copies nothing.
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    key(list(), 'C');
    EXPECT_EQ(clipboard_text(), L"");
}

TEST_F(WindowView, StatusLineElidesInTheMiddleAndKeepsTheWholeText) {
    // 300 x's make the text far wider than the status line.
    const std::wstring path =
        L"SQLite database not found: C:\\" + std::wstring(300, L'x') + L"\\tracks.db";
    window.set_status("SQLite database not found: C:\\" + std::string(300, 'x') + "\\tracks.db");
    const HWND status = control(id_status);
    // The control keeps the whole text even though it draws a shortened one.
    EXPECT_EQ(text_of(status), path);
    // The tooltip holds the whole text too; it is asked in this program only.
    const std::vector<HWND> tooltips = owned_tooltips(window.handle());
    ASSERT_EQ(tooltips.size(), 1U);
    // 1024 characters leaves room for this text of about 350; TTM_GETTEXTW writes at most that
    // many into lpszText.
    std::wstring text(1024, L'\0');
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window.handle();
    // The tool is found by the owning window together with the status control's handle as its id.
    tool.uId = reinterpret_cast<UINT_PTR>(status);
    tool.lpszText = text.data();
    SendMessageW(tooltips[0], TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
    // c_str() stops at the first null, which drops the buffer's unused tail.
    const std::wstring tip = text.c_str();
    EXPECT_EQ(tip, path);

    RECT line{};
    GetClientRect(status, &line);
    const HDC dc = GetDC(status);
    // The DC starts with a default font, so the status line's own font is selected before
    // measuring, as the control draws with it.
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(status, WM_GETFONT, 0, 0)));
    // The client rectangle starts at 0, so right is the width available for the text.
    const std::wstring shown = elide_middle(dc, path, line.right);
    SIZE size{};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    ReleaseDC(status, dc);
    EXPECT_LE(size.cx, line.right);
    // The first 30 characters and the last 11 survive, with an ellipsis between them.
    EXPECT_EQ(shown.substr(0, 30), path.substr(0, 30));
    EXPECT_EQ(shown.substr(shown.size() - 11), L"x\\tracks.db");
    EXPECT_NE(shown.find(L'\u2026'), std::wstring::npos);
    // Text that fits comes back unchanged.
    EXPECT_EQ(elide_middle(GetDC(nullptr), L"Bereit", 500), L"Bereit");
}

TEST_F(WindowView, CommandShowsProgressAndDropsInputMadeMeanwhile) {
    const auto timer_started = std::chrono::steady_clock::now();
    // The 200 ms language timer starts before the command, so the command has to pause it.
    window.start_language_timer(200);
    window.begin_command(5);
    const HWND bar = control(id_progress);
    EXPECT_TRUE(IsWindowVisible(bar));
    // While it is shown, the bar takes the right end and the status line ends before it.
    EXPECT_EQ(place(id_progress).right, 900 - 12);
    EXPECT_LT(place(id_status).right, place(id_progress).left);
    window.show_progress({ProgressPhase::deletions, 1, 2});
    // With a range of 5000 for 5 steps, at 1000 each, 3500 is three whole steps plus half of the
    // next, matching deletion 1 of 2.
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 3500);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 5000);

    // Clicks and keys while the command blocks the window.
    const HWND scan = control(id_scan);
    // Input is posted rather than sent, so it waits in the queue the way a user's input would
    // while the command runs.
    PostMessageW(scan, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(scan, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    PostMessageW(control(id_sqlite_path), WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(control(id_sqlite_path), WM_CHAR, L'a', 1);
    // Past the language check's interval: running, its timer would be due by now. A busy
    // machine only makes the wait longer.
    while (std::chrono::steady_clock::now() - timer_started < 300ms) Sleep(10);
    MSG timer{};
    // 300 ms after a 200 ms timer started, no WM_TIMER is pending, which shows the timer is
    // stopped during a command.
    EXPECT_FALSE(PeekMessageW(&timer, window.handle(), WM_TIMER, WM_TIMER, PM_NOREMOVE));
    events.clear();
    const auto command_ended = std::chrono::steady_clock::now();
    window.end_command();
    EXPECT_FALSE(IsWindowVisible(bar));
    EXPECT_EQ(place(id_status).right, 900 - 12);
    // Whatever is still queued is handled; none of the input made meanwhile reaches the window.
    ASSERT_TRUE(pump_until(window.handle(), [] {
        MSG queued{};
        return PeekMessageW(&queued, nullptr, 0, 0, PM_NOREMOVE) == FALSE;
    }));
    EXPECT_EQ(events["scan"], 0);
    // The posted 'a' never reached the path field.
    EXPECT_EQ(text_of(control(id_sqlite_path)), L"");
    // The language check was paused: it runs its whole interval after the command, once.
    EXPECT_TRUE(pump_until(window.handle(), [&] { return events["language_check"] == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - command_ended, 200ms);
    // No second check within a further 300 ms, more than one interval, so after the command it
    // fires once.
    pump_for(window.handle(), 300ms);
    EXPECT_EQ(events["language_check"], 1);
}

// The words the boxes should carry in one language; "&" marks the accelerator letter as the button
// text holds it.
struct BoxCase {
    const char* language;
    std::wstring yes;
    std::wstring no;
    std::wstring ok;
};

// The WindowView fixture, run once for each BoxCase.
class WindowBoxes : public WindowView, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(WindowBoxes, SpeakTheLanguageAndNeverConfirmByDefault) {
    const BoxCase& language = GetParam();
    // The toolkit language decides the words on the buttons of the standard boxes.
    window.set_toolkit_language(language.language);
    {
        BoxAnswerer answerer([&](const Box& box) { press(box, language.yes); });
        EXPECT_TRUE(window.ask_yes_no("Bereinigung bestätigen", "3 verwaiste Einträge\n\nWeiter?"));
        ASSERT_EQ(answerer.seen().size(), 1U);
        const Box& box = answerer.seen()[0];
        EXPECT_EQ(box.title, L"Bereinigung bestätigen");
        EXPECT_NE(box.content.find(L"3 verwaiste Einträge"), std::wstring::npos) << box.content;
        EXPECT_EQ(box.buttons, (std::vector<std::wstring>{language.yes, language.no}));
        // No is the default, so Enter alone never confirms.
        EXPECT_EQ(box.default_button, language.no);
    }
    // Enter takes the default, Esc the safe answer: both are No.
    for (WPARAM pressed : {VK_RETURN, VK_ESCAPE}) {
        BoxAnswerer answerer([&](const Box& box) { press_key(box, pressed); });
        EXPECT_FALSE(window.ask_yes_no("t", "q")) << pressed;
        EXPECT_EQ(answerer.seen().size(), 1U);
    }
    {
        BoxAnswerer answerer([&](const Box& box) { press(box, language.no); });
        EXPECT_FALSE(window.ask_yes_no("t", "q"));
    }
    // Both the error box and the information box have a single button, the language's OK.
    for (bool error : {true, false}) {
        BoxAnswerer answerer([&](const Box& box) { press(box, language.ok); });
        if (error) {
            window.show_error("Грешка", "SQLite database not found: C:\\x.db");
        } else {
            window.show_information("Info", "0 Einträge bereinigt. Backup: -");
        }
        ASSERT_EQ(answerer.seen().size(), 1U);
        EXPECT_EQ(answerer.seen()[0].buttons, std::vector<std::wstring>{language.ok});
        EXPECT_EQ(answerer.seen()[0].title, error ? L"Грешка" : L"Info");
    }
    // Esc closes them too.
    {
        BoxAnswerer answerer([&](const Box& box) { press_key(box, VK_ESCAPE); });
        window.show_information("Info", "Keine verwaisten Einträge vorhanden.");
        EXPECT_EQ(answerer.seen().size(), 1U);
    }
}

// Each instance is named after its language code.
INSTANTIATE_TEST_SUITE_P(Languages, WindowBoxes,
                         ::testing::Values(BoxCase{"de", L"&Ja", L"&Nein", L"OK"},
                                           BoxCase{"en", L"&Yes", L"&No", L"OK"},
                                           BoxCase{"nl", L"&Ja", L"&Nee", L"OK"},
                                           BoxCase{"bg", L"&Да", L"&Не", L"Добре"}),
                         [](const auto& info) { return std::string(info.param.language); });

TEST_F(WindowView, FileChooserOpensInTheFolderAndOffersTheFilters) {
    const test_support::TempDir folder;
    // The file has to exist so that the dialog accepts its name on OK.
    test_support::write_file(folder / "tracks.db", "");
    const std::string start = test_support::utf8(folder.path());
    const std::vector<app::FileFilter> filters{{"SQLite database", "*.db"}, {"All files", "*.*"}};
    std::wstring opened_in;
    std::vector<std::wstring> offered;
    // Reads, while the dialog is open, the folder it shows through CDM_GETFOLDERPATH and the
    // filter names from cmb1, the type combo box of the common file dialog.
    const auto look = [&](const Box& box) {
        std::wstring where(MAX_PATH * 4, L'\0');
        const auto length = SendMessageW(box.window, CDM_GETFOLDERPATH, where.size(),
                                         reinterpret_cast<LPARAM>(where.data()));
        // A length of 0 or less means no folder came back, which leaves opened_in empty.
        opened_in = length > 0 ? where.c_str() : L"";
        const HWND types = GetDlgItem(box.window, cmb1);
        for (int item = 0; item < SendMessageW(types, CB_GETCOUNT, 0, 0); ++item) {
            // CB_GETLBTEXTLEN gives the length without the terminator, so one more is allocated.
            std::wstring name(SendMessageW(types, CB_GETLBTEXTLEN, item, 0) + 1, L'\0');
            SendMessageW(types, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(name.data()));
            offered.push_back(name.c_str());
        }
    };
    {
        BoxAnswerer answerer([&](const Box& box) {
            look(box);
            // Cancel is posted so that the callback returns before the dialog acts on it;
            // choose_file then yields nullopt.
            PostMessageW(box.window, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(window.choose_file(filters, start), std::nullopt);
        ASSERT_EQ(answerer.seen().size(), 1U);
    }
    std::wstring expected = folder.path().wstring();
    // The dialog reports the folder with backslashes, so the expected path uses them too before
    // both are compared as paths.
    std::replace(expected.begin(), expected.end(), L'/', L'\\');
    EXPECT_EQ(std::filesystem::path(opened_in), std::filesystem::path(expected));
    EXPECT_EQ(offered, (std::vector<std::wstring>{L"SQLite database", L"All files"}));
    {
        BoxAnswerer answerer([&](const Box& box) {
            // cmb13 is the file name box; the name is typed there and then OK is posted.
            SendMessageW(box.window, CDM_SETCONTROLTEXT, cmb13,
                         reinterpret_cast<LPARAM>(L"tracks.db"));
            PostMessageW(box.window, WM_COMMAND, IDOK, 0);
        });
        const std::optional<std::string> chosen = window.choose_file(filters, start);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(std::filesystem::path(test_support::path_from_utf8(*chosen)),
                  folder / "tracks.db");
    }
}

// Title, description, column headings, three rows, a preselected row 0, and the labels for
// restore, other set and delete. The cancel button comes from toolkit_words, not from this list.
const app::BackupSetList three_sets = {"Backup wiederherstellen",
                                       "Backups von C:\\Musik\\lib.db in C:\\Users\\u\\backups:",
                                       {"Bereinigt am", "Einträge", "Größe", "Bibliotheken"},
                                       {{"17.12.2026 16:40:01", "3", "48 kB", "Rock, Ärger"},
                                        {"16.12.2026 09:05:00", "12", "470 MB", "Jazz"},
                                        {"01.01.2026 00:00:00", "1", "3,1 kB", "Лебедь"}},
                                       0,
                                       "Wiederherstellen",
                                       "Anderes Backup\u2026",
                                       "Löschen\u2026"};

TEST_F(WindowView, TheListOfBackupSetsShowsEveryRowInAReportList) {
    std::vector<std::vector<std::wstring>> read;
    std::vector<std::wstring> headings;
    // -2 differs from -1, which means no row is selected, so it shows whether the callback ever
    // ran.
    int selected = -2;
    bool entries_right = false;
    bool size_right = false;
    bool headings_fit = true;
    // Everything is read inside the callback, because the dialog and its list are gone once
    // choose_backup_set_in_dialog returns.
    BoxAnswerer answerer([&](const Box& box) {
        const HWND sets = GetDlgItem(box.window, id_set_list);
        wchar_t kind[32] = {};
        GetClassNameW(sets, kind, 32);
        EXPECT_EQ(std::wstring(kind), WC_LISTVIEWW);
        EXPECT_EQ(GetWindowLongW(sets, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
        for (int row = 0; row < row_count(sets); ++row) {
            read.push_back(
                {cell(sets, row, 0), cell(sets, row, 1), cell(sets, row, 2), cell(sets, row, 3)});
        }
        const HWND header = ListView_GetHeader(sets);
        // Headings are read through the header control, one HDI_TEXT per column.
        for (int column = 0; column < Header_GetItemCount(header); ++column) {
            wchar_t text[64] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = 64;
            Header_GetItem(header, column, &item);
            headings.push_back(text);
        }
        // Only the date, count and size columns are checked for whole headings.
        for (int column = 0; column < 3; ++column) {
            const std::wstring heading = headings[static_cast<std::size_t>(column)];
            // The text and the heading's margins, 6 on either side as wine draws them.
            headings_fit = headings_fit && ListView_GetColumnWidth(sets, column) >
                                               ListView_GetStringWidth(sets, heading.c_str()) + 12;
        }
        // The same LVCOLUMNW is reused for columns 1 and 2; its mask stays LVCF_FMT.
        LVCOLUMNW column{};
        column.mask = LVCF_FMT;
        ListView_GetColumn(sets, 1, &column);
        entries_right = (column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT;
        ListView_GetColumn(sets, 2, &column);
        size_right = (column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT;
        selected = ListView_GetNextItem(sets, -1, LVNI_SELECTED);
        // "Abbrechen" is the German cancel word, the toolkit's for "de".
        press(box, L"Abbrechen");
    });
    const app::BackupSetChoice choice =
        choose_backup_set_in_dialog(window.handle(), toolkit_words("de"), three_sets);
    ASSERT_EQ(answerer.seen().size(), 1U);
    const Box& box = answerer.seen()[0];
    EXPECT_EQ(box.title, L"Backup wiederherstellen");
    EXPECT_EQ(box.content, L"Backups von C:\\Musik\\lib.db in C:\\Users\\u\\backups:");
    // The set's own three buttons come first, then the toolkit's cancel last; restore is the
    // default.
    EXPECT_EQ(box.buttons, (std::vector<std::wstring>{L"Anderes Backup…", L"Löschen…",
                                                      L"Wiederherstellen", L"Abbrechen"}));
    EXPECT_EQ(box.default_button, L"Wiederherstellen");
    EXPECT_EQ(read, (std::vector<std::vector<std::wstring>>{
                        {L"17.12.2026 16:40:01", L"3", L"48 kB", L"Rock, Ärger"},
                        {L"16.12.2026 09:05:00", L"12", L"470 MB", L"Jazz"},
                        {L"01.01.2026 00:00:00", L"1", L"3,1 kB", L"Лебедь"}}));
    EXPECT_EQ(headings,
              (std::vector<std::wstring>{L"Bereinigt am", L"Einträge", L"Größe", L"Bibliotheken"}));
    EXPECT_TRUE(entries_right);
    EXPECT_TRUE(size_right);
    // The date, the count and the size show their headings whole.
    EXPECT_TRUE(headings_fit);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(choice.action, app::BackupSetChoice::Action::cancel);
}

TEST_F(WindowView, TheListOfBackupSetsAnswersWhatTheUserDid) {
    using Action = app::BackupSetChoice::Action;
    struct Case {
        const char* name;
        std::function<void(const Box&)> act;
        Action action;
        std::size_t row;
    };
    // Each case pairs a user action with the expected answer. The row is checked only for restore
    // and delete; Enter takes the default, restore, on the preselected row 0.
    const std::vector<Case> cases = {
        {"Restore", [](const Box& box) { press(box, L"Wiederherstellen"); }, Action::restore, 0},
        {"Enter", [](const Box& box) { press_key(box, VK_RETURN); }, Action::restore, 0},
        {"the third row, then Restore",
         [](const Box& box) {
             const HWND sets = GetDlgItem(box.window, id_set_list);
             ListView_SetItemState(sets, 2, LVIS_SELECTED | LVIS_FOCUSED,
                                   LVIS_SELECTED | LVIS_FOCUSED);
             press(box, L"Wiederherstellen");
         },
         Action::restore, 2},
        {"Other backup set", [](const Box& box) { press(box, L"Anderes Backup…"); }, Action::other,
         0},
        {"the second row, then Delete",
         [](const Box& box) {
             const HWND sets = GetDlgItem(box.window, id_set_list);
             ListView_SetItemState(sets, 1, LVIS_SELECTED | LVIS_FOCUSED,
                                   LVIS_SELECTED | LVIS_FOCUSED);
             press(box, L"Löschen…");
         },
         Action::remove, 1},
        {"Cancel", [](const Box& box) { press(box, L"Abbrechen"); }, Action::cancel, 0},
        {"Esc", [](const Box& box) { press_key(box, VK_ESCAPE); }, Action::cancel, 0},
        {"closed", [](const Box& box) { PostMessageW(box.window, WM_CLOSE, 0, 0); }, Action::cancel,
         0},
    };
    for (const Case& answer : cases) {
        SCOPED_TRACE(answer.name);
        // A fresh answerer for each case, so each sees exactly its one dialog.
        BoxAnswerer answerer(answer.act);
        const app::BackupSetChoice choice =
            choose_backup_set_in_dialog(window.handle(), toolkit_words("de"), three_sets);
        EXPECT_EQ(answerer.seen().size(), 1U);
        EXPECT_EQ(choice.action, answer.action);
        if (answer.action == Action::restore || answer.action == Action::remove) {
            EXPECT_EQ(choice.row, answer.row);
        }
    }
}

// The cancel word follows the toolkit language passed in, while the set's own labels stay as given
// in three_sets.
TEST_F(WindowView, TheListsCancelIsTheToolkitsInTheWindowsLanguage) {
    for (const auto& [language, cancel] : std::vector<std::pair<const char*, std::wstring>>{
             {"de", L"Abbrechen"}, {"en", L"Cancel"}, {"nl", L"Annuleren"}, {"bg", L"Отказ"}}) {
        SCOPED_TRACE(language);
        BoxAnswerer answerer([&](const Box& box) { press(box, cancel); });
        choose_backup_set_in_dialog(window.handle(), toolkit_words(language), three_sets);
        ASSERT_EQ(answerer.seen().size(), 1U);
        EXPECT_EQ(answerer.seen()[0].buttons.back(), cancel);
    }
}

}  // namespace
