// The results list's sorting against the list sorting rules of SortKeys,
// on rows that stress the shortcuts the list takes (inline key prefixes,
// texts shared by many rows, numeric names merged into the others).
#include "catalog/SortKeys.h"
#include "search/ui/ResultsListModel.h"

#include <QtTest>

#include <clocale>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>

using namespace ocat;

namespace {

// Rows whose folderIndex is their identity (so each row has a folder entry
// of its own, while many share a folder text).
std::vector<ResultRow> trickyRows(std::size_t count, unsigned seed)
{
    const std::vector<std::string> names = {
        "9.txt", "10.txt", "010.txt", "007 - a", "01.txt", "0a.txt", "1a.txt", "B.txt", "b.txt",
        "a", "ab", std::string("ab\0", 3), "abcdefgh", "abcdefghi", "abcdefgh\x01",
        "same-first-sixteen-bytes-1", "same-first-sixteen-bytes-2", "same-first-sixteen-bytes",
        "", "\xe9t\xe9.doc", "Z", "12345678901234567890.txt", "99999999999999999999.txt",
        "2.txt", "02.txt", "readme.txt", "README.TXT",
    };
    const std::vector<std::string> folders = {"D:\\", "D:\\a\\", "D:\\A\\", "D:\\a\\b\\", "E:\\"};
    const std::vector<std::string> catalogs = {"2.cdc", "10.cdc", "a.cdc", "A.cdc"};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> sizes = {0, -0.0, 1, 10, 4294967296.0, nan, 1e15};
    const std::vector<double> times = {0, 0.5, -1.25, 36526.75, 36526.7500001, nan, 1e9, 45000};

    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::vector<ResultRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        ResultRow& row = rows[i];
        row.name = names[pick(names.size())];
        if (pick(3) == 0) // many distinct names beside the tricky ones
            row.name += std::to_string(pick(50));
        row.folder = folders[pick(folders.size())];
        std::size_t catalog = pick(catalogs.size());
        row.catalog = catalogs[catalog];
        row.catalogPath = "/c/" + std::to_string(catalog) + ".cdc";
        row.catalogIndex = catalog;
        row.isFolder = pick(5) == 0;
        row.size = sizes[pick(sizes.size())];
        row.modified = times[pick(times.size())];
        row.folderIndex = static_cast<std::uint32_t>(i);
    }
    return rows;
}

// The display order the SortKeys rules give: a stable sort of the rows as
// shown now.
std::vector<std::uint32_t> expectedOrder(const std::vector<ResultRow>& rows,
                                         const std::vector<std::uint32_t>& shown, SortMode mode)
{
    auto shownSize = [](const ResultRow& r) { return r.isFolder ? 0.0 : r.size; };
    auto shownTime = [](const ResultRow& r) { return r.isFolder ? 0.0 : r.modified; };
    const std::size_t n = shown.size();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    const bool desc = isDescending(mode);
    CollationArena arena;
    switch (sortKeyOf(mode)) {
    case SortKey::Name: {
        std::vector<NameKey> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = nameKey(rows[shown[i]].name, &arena);
        sortNameOrder(order, keys, desc);
        break;
    }
    case SortKey::Size: {
        std::vector<double> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = shownSize(rows[shown[i]]);
        sortOrder(order, keys, desc, compareSizes);
        break;
    }
    case SortKey::Modified: {
        std::vector<std::optional<std::int64_t>> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = dateKey(shownTime(rows[shown[i]]));
        sortOrder(order, keys, desc, compareDateKeys);
        break;
    }
    case SortKey::Folder:
    case SortKey::Catalog: {
        std::vector<TextKey> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            const ResultRow& r = rows[shown[i]];
            keys[i] = textKey(sortKeyOf(mode) == SortKey::Folder ? r.folder : r.catalog, &arena);
        }
        sortOrder(order, keys, desc, compareTextKeys);
        break;
    }
    case SortKey::None:
        break;
    }
    std::vector<std::uint32_t> ids(n);
    for (std::size_t i = 0; i < n; ++i)
        ids[i] = shown[order[i]];
    return ids;
}

std::vector<std::uint32_t> shownIds(const ResultsListModel& model)
{
    std::vector<std::uint32_t> ids;
    for (int r = 0; r < model.rowCount(); ++r)
        ids.push_back(model.rowAt(r)->folderIndex);
    return ids;
}

const SortMode kModes[] = {
    SortMode::NameAscending,   SortMode::NameDescending,    SortMode::SizeAscending,
    SortMode::SizeDescending,  SortMode::DateAscending,     SortMode::DateDescending,
    SortMode::FolderAscending, SortMode::FolderDescending,  SortMode::CatalogAscending,
    SortMode::CatalogDescending,
};

} // namespace

class ResultsListTest : public QObject {
    Q_OBJECT
private slots:
    // Every mode from every other mode's order, so equal rows must keep the
    // order they had; with and without numeric names among the rows (the
    // list merges those separately); more rows than one block of the store.
    void sortsAsTheListRules_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("withNumbers");
        QTest::addColumn<bool>("everyPair");
        QTest::newRow("few rows") << 40 << true << true;
        QTest::newRow("many rows") << 20000 << true << true;
        QTest::newRow("no numeric names") << 3000 << false << true;
        // Big sorts spread the rows into buckets first (and sort them on two
        // threads): every mode from two starting orders.
        QTest::newRow("big sort") << 80000 << true << false;
    }
    void sortsAsTheListRules()
    {
        QFETCH(int, count);
        QFETCH(bool, withNumbers);
        QFETCH(bool, everyPair);
        std::vector<ResultRow> rows = trickyRows(static_cast<std::size_t>(count), 7);
        if (!withNumbers) {
            for (ResultRow& row : rows)
                if (nameKey(row.name).numeric)
                    row.name.insert(0, "x");
        }
        ResultsListModel model;
        // Half shown, half found and shown later: both ways in.
        std::vector<ResultRow> first(rows.begin(), rows.begin() + count / 2);
        model.appendRows(first);
        for (std::size_t i = first.size(); i < rows.size(); ++i) {
            SearchRow hit;
            hit.name = rows[i].name;
            hit.folder = rows[i].folder;
            hit.catalog = rows[i].catalog;
            hit.size = rows[i].size;
            hit.modified = rows[i].modified;
            hit.isFolder = rows[i].isFolder;
            hit.catalogIndex = rows[i].catalogIndex;
            model.addFound(hit, rows[i].catalogPath, rows[i].folderIndex);
        }
        QCOMPARE(model.rowCount(), count / 2);
        model.showFoundRows();
        QCOMPARE(model.rowCount(), count);

        for (SortMode from : kModes) {
            if (!everyPair && from != SortMode::SizeDescending && from != SortMode::NameDescending)
                continue;
            for (SortMode to : kModes) {
                model.sortByMode(from);
                const std::vector<std::uint32_t> before = shownIds(model);
                model.sortByMode(to);
                if (shownIds(model) != expectedOrder(rows, before, to))
                    QFAIL(qPrintable(QStringLiteral("mode %1 after mode %2")
                                         .arg(static_cast<int>(to))
                                         .arg(static_cast<int>(from))));
            }
        }
    }

    // The store shares folder and catalogue texts between rows, yet every
    // row reads back what it was given, and Clear empties it.
    void rowsReadBackAsGiven()
    {
        std::vector<ResultRow> rows = trickyRows(17000, 3);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Runs of four rows found in one folder.
            const ResultRow& head = rows[i - i % 4];
            rows[i].folder = head.folder;
            rows[i].catalog = head.catalog;
            rows[i].catalogPath = head.catalogPath;
            rows[i].catalogIndex = head.catalogIndex;
            rows[i].folderIndex = static_cast<std::uint32_t>(i / 4);
        }
        ResultsListModel model;
        model.appendRows(rows);
        QCOMPARE(model.rowCount(), static_cast<int>(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::optional<ResultRow> row = model.rowAt(static_cast<int>(i));
            QVERIFY(row);
            const ResultRow& want = rows[i];
            const bool same = row->name == want.name && row->folder == want.folder &&
                              row->catalog == want.catalog &&
                              row->catalogPath == want.catalogPath &&
                              row->isFolder == want.isFolder &&
                              row->folderIndex == want.folderIndex &&
                              row->catalogIndex == want.catalogIndex &&
                              (row->size == want.size || (std::isnan(row->size) && std::isnan(want.size))) &&
                              (row->modified == want.modified ||
                               (std::isnan(row->modified) && std::isnan(want.modified)));
            if (!same)
                QFAIL(qPrintable(QStringLiteral("row %1").arg(i)));
            QCOMPARE(model.isFolderRow(static_cast<int>(i)), want.isFolder);
        }
        QCOMPARE(model.store().folderCount(), (rows.size() + 3) / 4);
        QVERIFY(!model.rowAt(-1));
        QVERIFY(!model.rowAt(model.rowCount()));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.store().size(), std::size_t{0});
    }
};

QTEST_MAIN(ResultsListTest)
#include "ResultsListTest.moc"
