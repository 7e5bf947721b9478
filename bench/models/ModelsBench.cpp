// Times the main window's item models on a catalogue of about a million
// entries, side by side with a QStandardItemModel of the same folder tree
// built in the same process:
//   - building the tree model (time and heap) against QStandardItemModel,
//   - first paint of a QTreeView, Expand All and Collapse All,
//   - showing a 100,000-file folder in the file list and sorting it by every column,
//   - filling and sorting 100,000 search results.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/release/bench/models_bench

#include "gen/SyntheticTree.h"

#include "catalog/Catalog.h"
#include "catalog/DateTime.h"
#include "catalog/SortKeys.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/FolderTreeModel.h"
#include "search/ui/ResultsListModel.h"
#include "widgets/StoreImages.h"
#include "widgets/TextCodec.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>

using namespace ocat;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds on the steady clock, which does not jump when the system time changes.
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of this thread: on a shared machine the wall time also counts
// other processes, so both are printed.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
double g_cpu0 = 0;
// Every timed section begins here: the thread CPU time is stored for line() and the wall start is
// returned, so line() reports CPU since the most recent start().
Clock::time_point start()
{
    g_cpu0 = threadCpuMs();
    return Clock::now();
}

// Bytes in use on the heap (arena and mmapped blocks).
long long heapInUse()
{
    // uordblks counts bytes handed out from the arenas and hblkhd those in separately mmapped
    // blocks, so large allocations are included in the sum.
    struct mallinfo2 mi = mallinfo2();
    return static_cast<long long>(mi.uordblks + mi.hblkhd);
}

long long rssKiB()
{
    // The second field of statm is the resident page count, converted here at 4 KiB per page; if
    // the file cannot be read both stay 0.
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// The first occurrence of the name wins; a name in the last position, with no value after it, is
// ignored, and non-numeric text gives 0 through strtoull.
std::uint64_t argValue(int argc, char** argv, const char* name, std::uint64_t fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::strtoull(argv[i + 1], nullptr, 10);
    return fallback;
}

// A wall time in ms with the thread's CPU time since start().
void line(const char* what, double value, const char* unit, double limit = -1)
{
    // With a limit the comparison is inclusive: 100 ms against a limit of 100 is ok, 100.1 is
    // OVER.
    double cpu = threadCpuMs() - g_cpu0;
    if (limit < 0)
        std::printf("%-52s %9.1f %s (cpu %7.1f)\n", what, value, unit, cpu);
    else
        std::printf("%-52s %9.1f %s (cpu %7.1f)  limit %.0f: %s\n", what, value, unit, cpu, limit,
                    value <= limit ? "ok" : "OVER");
}

// The folder tree as a QStandardItemModel, one item per folder with its name
// and picture: what a straightforward implementation would build.
std::unique_ptr<QStandardItemModel> standardModelOf(const Catalog& cat)
{
    // Folders are taken in treeOrder, which must put every parent before its children, because
    // items[node.parent] has to exist when a child is appended; roots go to the top level with the
    // drive icon.
    auto model = std::make_unique<QStandardItemModel>();
    QIcon drive = StoreImages::drive();
    QIcon folder = StoreImages::folder();
    std::vector<QStandardItem*> items(cat.folders().size(), nullptr);
    for (std::uint32_t f : cat.treeOrder()) {
        const CatalogFolderNode& node = cat.folder(f);
        auto* item =
            new QStandardItem(node.parent == kNoFolder ? drive : folder, decodeText(node.name()));
        item->setEditable(false);
        item->setData(QVariant::fromValue(f), Qt::UserRole);
        items[f] = item;
        if (node.parent == kNoFolder)
            model->appendRow(item);
        else
            items[node.parent]->appendRow(item);
    }
    return model;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen unless the caller chose a platform; the variable must be set before QApplication
    // reads it.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    bench::TreeShape shape;
    shape.folders = argValue(argc, argv, "--folders", 100000);
    std::uint64_t bigFiles = argValue(argc, argv, "--big", 100000);
    std::uint64_t fileCount = argValue(argc, argv, "--files", 900000);
    // --files is the total including the big folder, so the generated tree gets the rest: with the
    // defaults 900000 - 100000 = 800000; if --big exceeds --files the tree gets no files.
    shape.files = fileCount > bigFiles ? fileCount - bigFiles : 0;
    shape.maxDepth = static_cast<unsigned>(argValue(argc, argv, "--depth", 10));
    shape.nameLength = 14;

    auto t0 = start();
    Catalog cat = bench::toCatalog(bench::makeTree(shape), shape);
    // One folder with many files: the file list's worst case.
    std::uint32_t big = cat.addFolder(cat.roots().front(), "big folder");
    {
        std::mt19937_64 rng(7);
        std::uniform_int_distribution<int> len(4, 20), ch(0, 35);
        std::uniform_real_distribution<double> logSize(0.0, 32.0), when(36526.0, 46000.0);
        std::string name;
        for (std::uint64_t i = 0; i < bigFiles; ++i) {
            name.clear();
            // Every tenth name is a random number below a million, the rest 4 to 20 lowercase
            // letters and digits, all ending in .dat.
            if (i % 10 == 0) {
                name = std::to_string(rng() % 1000000); // some numeric names
            } else {
                for (int k = len(rng); k > 0; --k) {
                    int c = ch(rng);
                    name += static_cast<char>(c < 26 ? 'a' + c : '0' + (c - 26));
                }
            }
            name += ".dat";
            // Sizes are floored powers of two with an exponent uniform in 0..32, as in the
            // generator.
            cat.addFile(big, std::floor(std::exp2(logSize(rng))), when(rng), name);
        }
    }
    // Sorted again because the big folder and its files were added after toCatalog's own sort.
    cat.sortTree();
    std::printf("catalogue: %zu folders, %zu files (%u records), built in %.0f ms\n",
                cat.folders().size(), cat.files().size(), cat.countRecords(), msSince(t0));

    // ---- tree model vs QStandardItemModel --------------------------------
    long long heap0 = heapInUse();
    // Heap and RSS are sampled just before each build so that each delta covers only that model.
    long long rss0 = rssKiB();
    t0 = start();
    FolderTreeModel treeModel;
    treeModel.setCatalog(&cat);
    double ourBuild = msSince(t0);
    double ourCpu = threadCpuMs() - g_cpu0;
    long long ourHeap = heapInUse() - heap0;
    long long ourRss = rssKiB() - rss0;

    heap0 = heapInUse();
    rss0 = rssKiB();
    t0 = start();
    auto standard = standardModelOf(cat);
    double stdBuild = msSince(t0);
    double stdCpu = threadCpuMs() - g_cpu0;
    long long stdHeap = heapInUse() - heap0;
    long long stdRss = rssKiB() - rss0;

    std::printf("\n-- folder tree model (%zu folders)\n", cat.folders().size());
    std::printf("%-52s %9.1f ms (cpu %7.1f)\n", "FolderTreeModel build", ourBuild, ourCpu);
    std::printf("%-52s %9.1f ms (cpu %7.1f)\n", "QStandardItemModel build", stdBuild, stdCpu);
    // Passes when FolderTreeModel takes at most 5% of the standard model's time: 3 ms against 80
    // ms is 0.0375, ok.
    std::printf("%-52s %9.5f x   limit 0.05: %s\n", "build time ratio", ourBuild / stdBuild,
                ourBuild <= 0.05 * stdBuild ? "ok" : "OVER");
    std::printf("%-52s %9lld bytes heap, %lld KiB RSS\n", "FolderTreeModel memory", ourHeap,
                ourRss);
    std::printf("%-52s %9lld bytes heap, %lld KiB RSS\n", "QStandardItemModel memory", stdHeap,
                stdRss);
    std::printf("%-52s %9.5f x   limit 0.3: %s\n", "memory ratio (heap)",
                static_cast<double>(ourHeap) / static_cast<double>(stdHeap),
                ourHeap <= stdHeap * 3 / 10 ? "ok" : "OVER");
    t0 = start();
    // Destruction is timed too, since it frees one heap item per folder.
    standard.reset();
    line("QStandardItemModel destruction", msSince(t0), "ms");

    // ---- the tree view ------------------------------------------------------
    std::printf("\n-- QTreeView over FolderTreeModel\n");
    QTreeView tree;
    // Uniform row heights let the view skip measuring each row, which matters with this many
    // folders.
    tree.setUniformRowHeights(true);
    tree.setHeaderHidden(true);
    tree.resize(300, 700);
    t0 = start();
    tree.setModel(&treeModel);
    tree.show();
    QApplication::processEvents();
    (void)tree.grab();
    line("first paint (setModel, show, paint)", msSince(t0), "ms", 100);

    t0 = start();
    tree.expandAll();
    (void)tree.grab();
    line("Expand All (with repaint)", msSince(t0), "ms", 1000);
    t0 = start();
    tree.collapseAll();
    (void)tree.grab();
    line("Collapse All (with repaint)", msSince(t0), "ms", 1000);
    t0 = start();
    // Expand and collapse are repeated to show whether a second pass costs the same as the first.
    tree.expandAll();
    (void)tree.grab();
    line("Expand All again", msSince(t0), "ms", 1000);
    t0 = start();
    tree.collapseAll();
    (void)tree.grab();
    line("Collapse All again", msSince(t0), "ms", 1000);

    // ---- the file list -------------------------------------------------------
    std::printf("\n-- file list, folder of %llu files\n",
                static_cast<unsigned long long>(bigFiles));
    FileListModel files;
    QTreeView list;
    list.setRootIsDecorated(false);
    list.setUniformRowHeights(true);
    list.setModel(&files);
    for (int c = 0; c < files.columnCount(); ++c)
        list.setColumnWidth(c, files.defaultColumnWidth(c));
    list.resize(500, 700);
    list.show();
    QApplication::processEvents();

    // Selecting a folder in the tree drives the file list, so the timed setCurrentIndex below
    // covers the signal, the fill, the default sort and the paint.
    QObject::connect(
        tree.selectionModel(), &QItemSelectionModel::currentChanged, &files,
        [&](const QModelIndex& current) { files.setFolder(&cat, treeModel.folderAt(current)); });
    t0 = start();
    tree.setCurrentIndex(treeModel.indexOf(big));
    (void)list.grab();
    line("select the folder: fill + sort by name + paint", msSince(t0), "ms", 200);

    const char* names[] = {"Name ascending",  "Name descending",    "Size ascending",
                           "Size descending", "Modified ascending", "Modified descending"};
    // names[] is indexed by the SortMode value; the loop visits size, modified and then name,
    // ending on Name descending (mode 1), the state the header click below starts from.
    for (int mode : {2, 3, 4, 5, 0, 1}) {
        t0 = start();
        files.sortByMode(static_cast<SortMode>(mode));
        (void)list.grab();
        std::string what = std::string("sort by ") + names[mode] + " + paint";
        line(what.c_str(), msSince(t0), "ms", 200);
    }
    t0 = start();
    // Column 1 is Size, as the label says; the click goes through the model's own header handling
    // rather than sortByMode.
    files.columnClicked(1);
    (void)list.grab();
    line("header click Size (from Name descending) + paint", msSince(t0), "ms", 200);

    // ---- search results ------------------------------------------------------
    std::printf("\n-- search results, %llu rows\n", static_cast<unsigned long long>(bigFiles));
    ResultsListModel results;
    QTreeView resultsView;
    resultsView.setRootIsDecorated(false);
    resultsView.setUniformRowHeights(true);
    resultsView.setModel(&results);
    resultsView.resize(600, 700);
    resultsView.show();
    std::vector<ResultRow> rows;
    rows.reserve(bigFiles);
    std::string bigPath = cat.folderPath(big);
    // One result per file of the big folder, with path and catalogue strings varied by position:
    // row 1000 gets the suffix /23 and 12.cdc.
    for (const CatalogFileRecord& rec : cat.filesOf(big)) {
        rows.push_back({std::string(rec.name()), bigPath + "/" + std::to_string(rows.size() % 977),
                        std::to_string(rows.size() % 13) + ".cdc", "", rec.size, rec.modified,
                        false, big});
    }
    t0 = start();
    // Rows are added one at a time with the view attached; the grab then paints once at the end.
    for (const ResultRow& row : rows)
        results.appendRow(row);
    (void)resultsView.grab();
    line("append one row at a time (view attached) + paint", msSince(t0), "ms");
    // Emptied so the bulk append starts from the same empty model.
    results.clear();
    t0 = start();
    results.appendRows(rows);
    results.sortByMode(SortMode::NameAscending);
    (void)resultsView.grab();
    line("append + sort by name + paint", msSince(t0), "ms");
    // Further modes by number; each re-sorts the rows already loaded and repaints.
    for (int mode : {2, 4, 6, 8, 9}) {
        t0 = start();
        results.sortByMode(static_cast<SortMode>(mode));
        (void)resultsView.grab();
        std::string what = "sort by mode " + std::to_string(mode) + " + paint";
        line(what.c_str(), msSince(t0), "ms");
    }
    return 0;
}
