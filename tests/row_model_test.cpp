#include "app/row_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/progress_position.h"
#include "app/scan_rows.h"

namespace library_cleaner::app {
namespace {

// Libraries 100, 9 and 10 in the engine's order of their names, Ärger and Abba with as many
// entries, so that sorting by entries ties them.
std::shared_ptr<const ScanRows> sample_rows() {
    auto entry = [](int track, const char* file) { return OrphanedTrack{0, "", 1, track, file}; };
    ScanResult result{
        7,
        {LibraryResult{100, "Abba", "library_100", 2, {entry(6, "a"), entry(7, "b")}},
         LibraryResult{
             9, "Beat", "library_9", 3, {entry(100, "z"), entry(99, "y"), entry(1000, "x")}},
         LibraryResult{10, "Ärger", "library_10", 2, {entry(5, "a")}}}};
    return std::make_shared<const ScanRows>(std::make_shared<const ScanResult>(std::move(result)));
}

// What a toolkit would give: here Ä collates as A, after it.
auto test_collation() {
    auto key = [](std::string_view text) {
        std::string folded(text);
        if (folded.starts_with("\u00c4")) folded.replace(0, 2, "A~");
        return folded;
    };
    return KeyCollation<std::string, decltype(key)>(key);
}

// Every library with all its entries, as shown: "9,99,100 10,5".
std::string shown(const RowModel& model) {
    std::string text;
    for (std::size_t row = 0; row < model.parent_rows(); ++row) {
        const std::uint32_t parent = model.parent_at(row);
        if (!text.empty()) text += ' ';
        text += model.text({parent}, id_column);
        for (std::size_t child = 0; child < model.child_rows(parent); ++child) {
            text += ',' + model.text(model.child_at(parent, child), id_column);
        }
    }
    return text;
}

TEST(RowModel, SortsStablyFromTheOrderShownAndEntriesKeepTheirsWhereTheyHaveNoKey) {
    RowModel model(sample_rows());
    auto collation = test_collation();
    EXPECT_EQ(shown(model), "100,6,7 9,100,99,1000 10,5");
    EXPECT_EQ(model.sort_column(), -1);
    struct Sort {
        int column;
        bool ascending;
        std::string shown;
    };
    const std::vector<Sort> sorts = {
        {id_column, true, "9,99,100,1000 10,5 100,6,7"},  // numbers as numbers
        {id_column, false, "100,7,6 10,5 9,1000,100,99"},
        {library_column, true, "100,6,7 10,5 9,1000,99,100"},  // by the view's collation
        // Abba and Ärger tie and keep the order shown; entries keep the order of their names.
        {entries_column, true, "100,6,7 10,5 9,1000,99,100"},
        {library_column, false, "9,100,99,1000 10,5 100,7,6"},
        {entries_column, true, "10,5 100,7,6 9,100,99,1000"},
        // Descending keeps ties in their order too.
        {orphans_column, false, "9,100,99,1000 100,7,6 10,5"},
    };
    for (const Sort& sort : sorts) {
        SCOPED_TRACE(sort.shown);
        EXPECT_EQ(model.next_ascending(sort.column),
                  model.sort_column() != sort.column || !model.ascending());
        model.sort(sort.column, sort.ascending, collation);
        EXPECT_EQ(shown(model), sort.shown);
        EXPECT_EQ(model.sort_column(), sort.column);
        EXPECT_EQ(model.ascending(), sort.ascending);
    }
}

TEST(RowModel, ExpandedAndSelectedRowsStayWithTheirRecords) {
    RowModel model(sample_rows());
    auto collation = test_collation();
    model.set_expanded(1, true);                         // Beat
    const std::vector<RowRef> selected = {{1, 1}, {2}};  // y in Beat, and Ärger
    const auto listed_ids = [&] {
        std::string ids;
        for (const RowRef& row : model.listed_rows()) ids += model.text(row, id_column) + ' ';
        return ids;
    };
    EXPECT_EQ(listed_ids(), "100 9 100 99 1000 10 ");
    EXPECT_EQ(model.shown_rows(selected), (std::vector<std::size_t>{1, 2}));
    model.sort(library_column, true, collation);
    EXPECT_EQ(listed_ids(), "100 10 9 1000 99 100 ");
    EXPECT_EQ(model.shown_rows(selected), (std::vector<std::size_t>{1, 1}));
    model.sort(id_column, false, collation);
    EXPECT_EQ(listed_ids(), "100 10 9 1000 100 99 ");
    EXPECT_EQ(model.shown_rows(selected), (std::vector<std::size_t>{2, 1}));
    EXPECT_TRUE(model.is_expanded(1));
    EXPECT_FALSE(model.is_expanded(0));
}

TEST(RowModel, CopiesRowsInTheOrderShownAsTabSeparatedCells) {
    RowModel model(sample_rows());
    auto collation = test_collation();
    model.sort(id_column, true, collation);
    // Given in any order: libraries as shown, entries under theirs.
    EXPECT_EQ(model.copy_text({{0}, {1, 0}, {1}, {1, 1}}, "\r\n"),
              "9\tBeat\t3\t3\r\n99\ty\t\t\r\n100\tz\t\t\r\n100\tAbba\t2\t2\r\n");
    EXPECT_EQ(model.copy_text({}, "\n"), "");
}

TEST(ScanRows, WidensTheIdColumnForItsLongestIdAtItsLevel) {
    // Each digit 7 pixels, indentation 10, margins 4: at least 70.
    const auto digits = [](std::size_t count) { return static_cast<int>(count) * 7; };
    EXPECT_EQ(id_column_width(*sample_rows(), 70, 10, 4, digits), 70);
    ScanResult wide{
        1,
        {LibraryResult{123456789,
                       "L",
                       "library_123456789",
                       1,
                       {OrphanedTrack{0, "", 1, Integer("18446744073709551617"), "f"}}}}};
    const ScanRows rows(std::make_shared<const ScanResult>(wide));
    EXPECT_EQ(rows.library_id_length(), 9u);
    EXPECT_EQ(rows.track_id_length(), 20u);
    EXPECT_EQ(id_column_width(rows, 70, 10, 4, digits), 2 * 10 + 21 * 7 + 4);
    EXPECT_EQ(decimal(Integer("-18446744073709551617")), "-18446744073709551617");
    EXPECT_EQ(decimal_length(Integer(-5)), 2u);
    EXPECT_EQ(result_column_widths, (std::array<int, 4>{70, 360, 100, 100}));
}

TEST(ProgressPosition, GivesEachPhaseAnEqualShare) {
    EXPECT_EQ(progress_end(1), 1000);
    EXPECT_EQ(progress_position({ProgressPhase::scan, 1, 4}, 1), 250);
    EXPECT_EQ(progress_position({ProgressPhase::deletions, 3, 4}, 5), 3750);
    EXPECT_EQ(progress_position({ProgressPhase::commit, 0, 0}, 5), 5000);
    // A later phase than the command has stays at its end.
    EXPECT_EQ(progress_position({ProgressPhase::report, 0, 0}, 1), 1000);
}

}  // namespace
}  // namespace library_cleaner::app
