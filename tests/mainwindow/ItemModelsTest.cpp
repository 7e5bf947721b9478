/*
 * Checks the Qt item models that present catalogue data. FolderTreeModel shows a Catalog's folder
 * tree, FileListModel one folder's files, CatalogListModel catalogue paths and ResultsListModel
 * search rows; FileListView switches styles over a single model. Each model runs under
 * QAbstractItemModelTester, so every structural signal is validated while the test changes the
 * model. SmallCatalog builds a fixed two-root catalogue that several tests share. Sorting goes
 * through columnClicked: clicking the current column reverses its direction, and clicking another
 * column starts it ascending.
 */
#include "catalog/Catalog.h"
#include "catalog/DateTime.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/FileListView.h"
#include "mainwindow/FolderTreeModel.h"
#include "catalog/SortKeys.h"
#include "search/ui/ResultsListModel.h"
#include "workspace/CatalogListModel.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QListView>
#include <QTreeView>
#include <QtTest>

using namespace ocat;

namespace {

// Test strings are written as UTF-8 literals, so multi-byte characters such as ü survive the
// conversion.
QString S(const char* utf8) { return QString::fromUtf8(utf8); }

// Builds the date value a catalogue stores from calendar fields with zero seconds, so file dates
// in the data read as dates.
double at(int y, int mo, int d, int h, int mi)
{
    return encodeDateTime(CalendarTime{y, mo, d, h, mi, 0, 0});
}

// D:\ with docs (three files), docs\old (none), music (one file); a second root.
struct SmallCatalog {
    Catalog cat;
    // Folder ids returned by addFolder, kept so that tests can address specific nodes and compare
    // them with what the models map back.
    std::uint32_t root, docs, old, music, other;
    SmallCatalog()
    {
        root = cat.addFolder(kNoFolder, "D:");
        cat.addFile(root, 5, at(2001, 1, 1, 0, 0), "readme.txt");
        docs = cat.addFolder(root, "docs");
        cat.addFile(docs, 1234567, at(2000, 1, 1, 0, 0), "10.txt");
        cat.addFile(docs, 0, at(1999, 12, 31, 23, 59), "9.txt");
        cat.addFile(docs, 300, at(2000, 1, 1, 0, 1), "100.txt");
        old = cat.addFolder(docs, "old");
        music = cat.addFolder(root, "m\xfcsic"); // Windows-1252 bytes
        cat.addFile(music, 7, at(2002, 2, 2, 2, 2), "song.mp3");
        other = cat.addFolder(kNoFolder, "E:");
        // The folders are sorted once, after every folder is added. Later expectations such as
        // docs before müsic, and the display order D:, docs, old, music, E:, rely on this order.
        cat.sortTree();
    }
};

// Reads the display text of every top-level row in one column, in current row order, so a sort's
// result can be compared as a single list.
QStringList column(const QAbstractItemModel& model, int col)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, col).data().toString();
    return out;
}

// A header section shows the sort arrow as a DecorationRole icon, so a null icon means the section
// is not the sort column.
bool hasArrow(const QAbstractItemModel& model, int section)
{
    return !model.headerData(section, Qt::Horizontal, Qt::DecorationRole).value<QIcon>().isNull();
}

} // namespace

class ItemModelsTest : public QObject {
    Q_OBJECT
private slots:
    void folderTree()
    {
        SmallCatalog c;
        FolderTreeModel model;
        // The tester checks model invariants after each change and reports through QtTest, so an
        // inconsistent signal during setCatalog fails this test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        model.setCatalog(&c.cat);
        // The two roots, D: and E:, are the top-level rows.
        QCOMPARE(model.rowCount(), 2);
        QModelIndex d = model.index(0, 0);
        QCOMPARE(d.data().toString(), S("D:"));
        // D: has two sub-folders, docs and müsic. Its file readme.txt does not appear in the tree.
        QCOMPARE(model.rowCount(d), 2);
        // The folder name stored as single-byte text is shown decoded as ü.
        QCOMPARE(model.index(1, 0, d).data().toString(), S("m\u00fcsic"));
        QVERIFY(!d.data(Qt::DecorationRole).value<QIcon>().isNull());
        // Every folder id must round-trip through indexOf and folderAt. The parent index must map
        // to the catalogue's recorded parent; for a root that parent is kNoFolder, which matches
        // folderAt of an invalid index.
        for (std::uint32_t f = 0; f < c.cat.folders().size(); ++f) {
            QModelIndex i = model.indexOf(f);
            QVERIFY(i.isValid());
            QCOMPARE(model.folderAt(i), f);
            QCOMPARE(model.folderAt(model.parent(i)), c.cat.folder(f).parent);
        }
        QCOMPARE(model.folderAt(model.index(0, 0, model.indexOf(c.docs))), c.old);
        QCOMPARE(model.folderAt(QModelIndex()), kNoFolder);
        // An id past the end of the catalogue gives an invalid index.
        QVERIFY(!model.indexOf(99).isValid());
        QVERIFY(!model.hasChildren(model.indexOf(c.old)));
        // Leaves say so (Expand All then skips them); folders with children must not.
        QVERIFY(model.flags(model.indexOf(c.old)) & Qt::ItemNeverHasChildren);
        QVERIFY(!(model.flags(model.indexOf(c.docs)) & Qt::ItemNeverHasChildren));
        QVERIFY(!(model.flags(d) & Qt::ItemNeverHasChildren));
        // Positions in display order: D:, docs, old, music, E:.
        const std::uint32_t expected[] = {c.root, c.docs, c.old, c.music, c.other};
        // indexAtTreePosition counts folders depth-first in display order, so position 2 is old
        // inside docs, and 5 is one past the five folders.
        for (std::uint32_t p = 0; p < 5; ++p)
            QCOMPARE(model.folderAt(model.indexAtTreePosition(p)), expected[p]);
        QVERIFY(!model.indexAtTreePosition(5).isValid());
        // Detaching the catalogue empties the model. An index kept from before then maps to
        // kNoFolder.
        model.setCatalog(nullptr);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.folderAt(d), kNoFolder);
    }

    // Ids are spread; folder numbers far apart must still map back exactly.
    void folderTreeManyFolders()
    {
        // Folder 0 "/" stays childless. The loop then opens a new "r" root on every seventh
        // iteration and otherwise nests one level deeper, giving over 700 roots, each heading a
        // chain six levels deep.
        Catalog cat;
        std::uint32_t parent = cat.addFolder(kNoFolder, "/");
        for (int i = 0; i < 5000; ++i)
            parent = (i % 7 == 0) ? cat.addFolder(kNoFolder, "r") : cat.addFolder(parent, "x");
        FolderTreeModel model;
        model.setCatalog(&cat);
        // Sampling every 97th id checks the index-to-folder mapping across the whole id range.
        for (std::uint32_t f = 0; f < cat.folders().size(); f += 97)
            QCOMPARE(model.folderAt(model.indexOf(f)), f);
        QTreeView view;
        view.setModel(&model);
        // expandAll must open folders that have children. Folder 1 is the first "r" root and
        // folder 2 is its child.
        view.expandAll();
        QVERIFY(view.isExpanded(model.indexOf(1)));
        QVERIFY(view.isExpanded(model.indexOf(2)));
        view.collapseAll();
        QVERIFY(!view.isExpanded(model.indexOf(1)));
        // Top-level row 0 is still folder 0, the first root added.
        QCOMPARE(model.folderAt(view.model()->index(0, 0)), std::uint32_t{0});
    }

    void fileList()
    {
        SmallCatalog c;
        FileListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), S("Name"));
        // The Size column's default width is pinned here. fileListView clicks the middle of this
        // section, using this width.
        QCOMPARE(model.defaultColumnWidth(1), 148);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), S("Size"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), S("Modified"));

        model.setFolder(&c.cat, c.docs);
        // A fresh model sorts by name ascending.
        QCOMPARE(model.sortMode(), SortMode::NameAscending);
        // The stems are all digits and longer than four characters with their extension, so they
        // compare by value: 9, 10, 100.
        QCOMPARE(column(model, 0), (QStringList{S("9.txt"), S("10.txt"), S("100.txt")}));
        // Sizes are shown with thousands separators. Their order here follows the names, not the
        // sizes.
        QCOMPARE(column(model, 1), (QStringList{S("0"), S("1,234,567"), S("300")}));
        QCOMPARE(column(model, 2), (QStringList{S("31/12/1999 23:59"), S("01/01/2000 00:00"),
                                                S("01/01/2000 00:01")}));
        // The Size cells are right-aligned, matching the Size header.
        QCOMPARE(model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                     Qt::AlignRight,
                 Qt::AlignRight);
        QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(hasArrow(model, 0) && !hasArrow(model, 1) && !hasArrow(model, 2));

        // The current row follows its file through sorts.
        QPersistentModelIndex big(model.index(1, 0));
        QCOMPARE(model.fileAt(big.row())->name(), std::string_view("10.txt"));

        model.columnClicked(1); // "Size": ascending
        QCOMPARE(model.sortMode(), SortMode::SizeAscending);
        QCOMPARE(column(model, 0), (QStringList{S("9.txt"), S("100.txt"), S("10.txt")}));
        QVERIFY(!hasArrow(model, 0) && hasArrow(model, 1));
        // Ascending by size gives 0, 300, 1234567, so the largest file, 10.txt, ends at row 2.
        QCOMPARE(big.row(), 2);
        model.columnClicked(1); // "Size" again: descending
        QCOMPARE(model.sortMode(), SortMode::SizeDescending);
        // Reversing the size order puts 10.txt at row 0, and the persistent index follows it
        // there.
        QCOMPARE(column(model, 0), (QStringList{S("10.txt"), S("100.txt"), S("9.txt")}));
        QCOMPARE(big.row(), 0);
        // Modified starts ascending. In this data the date order matches the numeric name order.
        model.columnClicked(2);
        QCOMPARE(column(model, 0), (QStringList{S("9.txt"), S("10.txt"), S("100.txt")}));
        model.columnClicked(0); // from date to name: ascending
        model.columnClicked(0); // and reversed
        QCOMPARE(model.sortMode(), SortMode::NameDescending);
        QCOMPARE(column(model, 0), (QStringList{S("100.txt"), S("10.txt"), S("9.txt")}));
        QCOMPARE(model.rowOfRecord(0), 1); // 10.txt is the folder's first record
        QCOMPARE(model.rowOfName("9.txt"), 2);
        // Name lookup is case-sensitive and returns -1 on a miss.
        QCOMPARE(model.rowOfName("9.TXT"), -1);
        // recordAt is the inverse of rowOfRecord: row 1 holds record 0.
        QCOMPARE(model.recordAt(1), 0u);

        // A new folder is shown sorted by the list's mode.
        model.setFolder(&c.cat, c.root);
        QCOMPARE(column(model, 0), QStringList{S("readme.txt")});
        model.setFolder(&c.cat, c.old);
        // An empty folder gives zero rows.
        QCOMPARE(model.rowCount(), 0);
        model.setFolder(&c.cat, c.docs);
        QCOMPARE(model.rowCount(), 3);
        // clear drops the rows but keeps the sort mode for the next folder.
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.sortMode(), SortMode::NameDescending);
    }

    void catalogList()
    {
        CatalogListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.columnCount(), 2);
        QCOMPARE(model.defaultColumnWidth(0), 102);
        QCOMPARE(model.defaultColumnWidth(1), 79);
        // addEntry takes a path and the file's modified text. The Name column shows only the file
        // name.
        model.addEntry("/cds/10.cdc", "02/02/2002 10:00");
        // An empty text and the all-zero text are both dates that cannot be read. Under Modified
        // they sort first.
        model.addEntry("/cds/9.cdc", "");
        model.addEntry("/other/a.cdc", "00/00/00 00:00:00");
        model.addEntry("/cds/b.cdc", "01/01/2002 10:00");
        // Entries stay in insertion order until a header is clicked.
        QCOMPARE(column(model, 0), (QStringList{S("10.cdc"), S("9.cdc"), S("a.cdc"), S("b.cdc")}));
        QCOMPARE(model.rowOfPath("/cds/9.cdc"), 1);
        // Path lookup is exact, including case.
        QCOMPARE(model.rowOfPath("/CDS/9.cdc"), -1);

        // Only the loaded row gets a bold font.
        model.setLoadedRow(2);
        QCOMPARE(model.loadedRow(), 2);
        QVERIFY(model.index(2, 0).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!model.index(0, 0).data(Qt::FontRole).value<QFont>().bold());

        model.columnClicked(0); // Name descending
        // Descending by name: the letters come first, and then the numeric stems, with 10 above 9.
        QCOMPARE(column(model, 0), (QStringList{S("b.cdc"), S("a.cdc"), S("10.cdc"), S("9.cdc")}));
        // loadedRow follows its entry through the sort, so it still names a.cdc.
        QCOMPARE(model.pathAt(model.loadedRow()), std::string("/other/a.cdc"));

        model.columnClicked(1); // Modified ascending: unreadable texts first, in list order
        // After the two unreadable rows, the readable dates follow in ascending order, b.cdc
        // before 10.cdc.
        QCOMPARE(column(model, 0), (QStringList{S("a.cdc"), S("9.cdc"), S("b.cdc"), S("10.cdc")}));
        QCOMPARE(model.pathAt(model.loadedRow()), std::string("/other/a.cdc"));
        QVERIFY(hasArrow(model, 1) && !hasArrow(model, 0));

        // Full paths change both the shown text and the key that sorting by Name uses.
        model.setShowFullPaths(true);
        QCOMPARE(model.index(0, 0).data().toString(), S("/other/a.cdc"));
        model.sortByMode(SortMode::NameAscending);
        // With full paths every stem starts with "/", so the names compare as text, and
        // /cds/10.cdc precedes /cds/9.cdc.
        QCOMPARE(column(model, 0), (QStringList{S("/cds/10.cdc"), S("/cds/9.cdc"), S("/cds/b.cdc"),
                                                S("/other/a.cdc")}));
        QCOMPARE(model.loadedRow(), 3);

        // setModifiedText replaces the row's date text verbatim, even with the all-zero text.
        model.setModifiedText(3, "00/00/00 00:00:00");
        QCOMPARE(model.index(3, 1).data().toString(), S("00/00/00 00:00:00"));
        // Removing a row above the loaded one shifts loadedRow down by one. Removing the loaded
        // row itself sets it to -1.
        model.removeEntry(0);
        QCOMPARE(model.loadedRow(), 2);
        model.removeEntry(2);
        QCOMPARE(model.loadedRow(), -1);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void resultsList()
    {
        ResultsListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.columnCount(), 5);
        QStringList captions;
        for (int c = 0; c < 5; ++c)
            captions << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions,
                 (QStringList{S("Name"), S("Folder"), S("Catalog"), S("Size"), S("Modified")}));

        // ResultRow is filled in field order: name, folder, catalogue name, catalogue path, size
        // and modified value. The seventh field marks a folder row and the eighth is its
        // folderIndex, which rowAt(0) reads back later.
        std::vector<ResultRow> rows(3);
        rows[0] = {"b.txt", "D:\\x", "2.cdc", "/c/2.cdc", 10, at(2003, 3, 3, 3, 3), false, 4, 1};
        rows[1] = {"docs", "D:\\", "1.cdc", "/c/1.cdc", 12345, 0.5, true, 2};
        rows[2] = {"a.txt", "D:\\a", "3.cdc", "/c/3.cdc", -0.0, at(1999, 1, 1, 0, 0), false, 7};
        model.appendRows(rows);
        SearchRow hit;
        hit.name = "c.txt";
        hit.folder = "D:\\";
        hit.catalog = "1.cdc";
        hit.size = 4294967296.0;
        hit.modified = 1.0;
        hit.folderIndex = 2;
        hit.catalogIndex = 0;
        // resultRowOf combines a search hit with its catalogue path to make a row.
        model.appendRow(resultRowOf(hit, "/c/1.cdc"));
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(column(model, 0), (QStringList{S("b.txt"), S("docs"), S("a.txt"), S("c.txt")}));
        // A folder row shows "Folder" in place of a size.
        QCOMPARE(model.index(1, 3).data().toString(), S("Folder"));
        QCOMPARE(model.index(1, 4).data().toString(), S("30/12/1899 00:00"));
        // A size above 32 bits keeps every digit in its text.
        QCOMPARE(model.index(3, 3).data().toString(), S("4,294,967,296"));

        model.columnClicked(3); // Size ascending: the folder row counts as 0
        // docs counts as 0 and a.txt has -0.0. The two are equal, so they keep their previous
        // order, docs before a.txt.
        QCOMPARE(column(model, 0), (QStringList{S("docs"), S("a.txt"), S("b.txt"), S("c.txt")}));
        QVERIFY(hasArrow(model, 3));
        model.columnClicked(1); // Folder
        // Folder texts compare as text. The two rows equal on "D:\" stay in their prior relative
        // order.
        QCOMPARE(column(model, 1), (QStringList{S("D:\\"), S("D:\\"), S("D:\\a"), S("D:\\x")}));
        model.columnClicked(2); // Catalog
        QCOMPARE(column(model, 2), (QStringList{S("1.cdc"), S("1.cdc"), S("2.cdc"), S("3.cdc")}));
        model.columnClicked(2); // Catalog descending
        QCOMPARE(column(model, 2), (QStringList{S("3.cdc"), S("2.cdc"), S("1.cdc"), S("1.cdc")}));
        model.columnClicked(4); // Modified: the folder row's zero date first
        QCOMPARE(column(model, 0), (QStringList{S("docs"), S("c.txt"), S("a.txt"), S("b.txt")}));
        QCOMPARE(model.rowAt(0)->folderIndex, 2u);
        // rowAt returns null one past the end.
        QVERIFY(!model.rowAt(4));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void fileListView()
    {
        SmallCatalog c;
        FileListModel model;
        model.setFolder(&c.cat, c.docs);
        FileListView view;
        view.setModel(&model);
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.viewStyle(), FileListView::Style::Details);
        // The Name column starts at 150 px. The header click below relies on this.
        QCOMPARE(view.detailsView()->columnWidth(0), 150);
        // The current row is shared by the model, so it must survive each style switch.
        view.detailsView()->setCurrentIndex(model.index(2, 0));
        using Style = FileListView::Style;
        for (Style style : {Style::LargeIcons, Style::SmallIcons, Style::List, Style::Details}) {
            view.setViewStyle(style);
            QCOMPARE(view.viewStyle(), style);
            QCOMPARE(view.currentView()->currentIndex().row(), 2);
        }
        // Details is the last style set, so currentView is the details view again.
        QVERIFY(view.currentView() == view.detailsView());
        // A header click goes to the model's rule.
        QTest::mouseClick(view.detailsView()->header()->viewport(), Qt::LeftButton, {},
                          QPoint(150 + 148 / 2, view.detailsView()->header()->height() / 2));
        // A first click on Size sorts it ascending.
        QCOMPARE(model.sortMode(), SortMode::SizeAscending);
    }
};

QTEST_MAIN(ItemModelsTest)
#include "ItemModelsTest.moc"
