// Time to fill the result tree with a scan's result, next to the toolkit's floor: as many
// plain items with as many columns, inserted in bulk. Both fill a shown tree, in turn.
#include <malloc.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

#include "gui/result_tree.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"

namespace {

using namespace library_cleaner;
using Clock = std::chrono::steady_clock;

// The same items with the same number of columns, all showing one shared text.
void fill_plain(QTreeWidget& tree, const ScanResult& result) {
    const QString shown = QStringLiteral("x");
    QList<QTreeWidgetItem*> rows;
    for (const LibraryResult& library : result.libraries) {
        auto* row = new QTreeWidgetItem(QStringList{shown, shown, shown, shown});
        QList<QTreeWidgetItem*> children;
        for (std::size_t i = 0; i < library.orphaned.size(); ++i) {
            children.append(new QTreeWidgetItem(QStringList{shown, shown}));
        }
        row->addChildren(children);
        rows.append(row);
    }
    tree.clear();
    tree.addTopLevelItems(rows);
}

template <typename Fill>
double seconds(QTreeWidget& tree, Fill&& fill) {
    tree.clear();
    QApplication::processEvents();
    // glibc merges freed chunks lazily, at some later allocation: make the previous fill pay
    // for its own items here, untimed, rather than whichever fill comes next.
    malloc_trim(0);
    const auto start = Clock::now();
    fill();
    QApplication::processEvents();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tree-fill PATH\n";
        return 2;
    }
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    ScanResult result;
    {
        SQLiteDatabase database(argv[1]);
        DatabaseScope scope(database);
        result = scan_libraries(database);
    }
    QTreeWidget tree;
    tree.setColumnCount(4);
    tree.resize(900, 500);
    tree.show();
    std::vector<double> ours, floor, ratios;
    for (int run = 0; run < 9; ++run) {
        ours.push_back(seconds(tree, [&] { gui::fill_result_tree(tree, result); }));
        floor.push_back(seconds(tree, [&] { fill_plain(tree, result); }));
        ratios.push_back(ours.back() / floor.back());
    }
    std::cout << "orphans=" << result.orphan_count() << " ours=" << median(ours)
              << " floor=" << median(floor) << " ratio=" << median(ratios)
              << " ratio_min=" << *std::min_element(ratios.begin(), ratios.end())
              << " ratio_max=" << *std::max_element(ratios.begin(), ratios.end()) << '\n';
    tree.clear();
    return 0;
}
