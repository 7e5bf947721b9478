// The Search page, the Searching window and Goto, driven through the main
// window as a user would: real clicks and keys, the dialog seam answering.
#include "catalog/CatalogFile.h"
#include "mainwindow/MainWindow.h"
#include "search/ui/ResultsListModel.h"
#include "search/ui/SearchPage.h"
#include "search/ui/SearchWindow.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"
#include "widgets/Dialogs.h"
#include "widgets/Gauge.h"
#include "workspace/CatalogListModel.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <cstdio>
#include <memory>

using ocat::Dialogs;
using ocat::MainWindow;
using ocat::test::CdcBytes;

namespace {

// Converts a std::string path to QString, reading it as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// D: README.TXT notes.txt
//    docs: Readme1.doc star*.txt
//          readme old: x.bin
//    music: song.mp3
std::string discA()
{
    // The count 10 matches the records written: D:, README.TXT, notes.txt, docs, Readme1.doc,
    // star*.txt, readme old, x.bin, music and song.mp3. The asterisk in star*.txt lets a search
    // show whether * is taken as a plain character.
    CdcBytes b("Disc A", 10);
    b.folder(0, "D:")
        .file(0, "README.TXT", 100, 36526.5)
        .file(0, "notes.txt", 200, 36526.5)
        .folder(1, "docs")
        .file(1, "Readme1.doc", 300, 36526.5)
        .file(1, "star*.txt", 10, 36526.5)
        .folder(2, "readme old")
        .file(2, "x.bin", 1, 36526.5)
        .folder(1, "music")
        .file(1, "song.mp3", 5, 36526.5);
    return b.bytes();
}

// E: readme.md
//    Readme Folder: y
std::string discB()
{
    // Four records: E:, readme.md, Readme Folder and y.
    CdcBytes b("Disc B", 4);
    b.folder(0, "E:").file(0, "readme.md", 7, 40000).folder(1, "Readme Folder").file(1, "y", 1, 0);
    return b.bytes();
}

} // namespace

// Each test gets a fresh temporary directory holding a.cdc and b.cdc, plus a new, shown main
// window, both made in init. cleanup checks the dialog seam before destroying them. The helpers
// reach widgets only through their object names.
class SearchWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ocat::test::TempDir> m_dir;
    std::unique_ptr<MainWindow> m_w;
    std::string m_a, m_b;

    // A missing object name ends the whole run with qFatal instead of failing one test, since
    // every later step would act on a null pointer.
    template <class T> T* child(const char* name)
    {
        auto* c = m_w->findChild<T*>(QString::fromLatin1(name));
        if (!c)
            qFatal("no child %s", name);
        return c;
    }
    ocat::SearchPage* page() { return child<ocat::SearchPage>("SearchResultsTab"); }
    ocat::ResultsListModel* results() { return page()->results(); }
    QTreeView* resultsView() { return child<QTreeView>("ResultsList"); }
    QComboBox* nameCombo() { return child<QComboBox>("SearchNameCombo"); }
    QTreeView* tree() { return child<QTreeView>("FileTree"); }
    QTreeView* cats() { return child<QTreeView>("CatsView"); }
    QTabWidget* tabs() { return child<QTabWidget>("TabControl1"); }
    ocat::Workspace* workspace() { return m_w->workspace(); }

    // Queues the names the next file dialog will return through the Dialogs seam, then triggers
    // the Add action that asks for them.
    void add(const QStringList& paths)
    {
        Dialogs::setNextFileNames(paths);
        child<QAction>("Add1")->trigger();
    }
    // A real mouse click at the centre of the row's rectangle, so the row must be visible in the
    // catalogue list.
    void clickRow(int row)
    {
        QRect r = cats()->visualRect(workspace()->catalogList()->index(row, 0));
        QTest::mouseClick(cats()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Clicks only when the state differs, so the box changes as a user would change it, and a box
    // already in the wanted state is left alone.
    void setCheck(const char* name, bool on)
    {
        auto* box = child<QCheckBox>(name);
        if (box->isChecked() != on)
            box->click();
    }
    // Finds the first folder anywhere in the tree whose shown text equals name exactly. A failed
    // QVERIFY here returns from this helper only, and the failure is still recorded for the test.
    void selectFolder(const QString& name)
    {
        QModelIndexList found = tree()->model()->match(tree()->model()->index(0, 0),
                                                       Qt::DisplayRole, name, 1,
                                                       Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY(!found.isEmpty());
        tree()->setCurrentIndex(found.first());
    }
    // The tests read the results straight after this call, so they rely on the click returning
    // only once the search and its sort are done.
    void searchFor(const QString& text)
    {
        nameCombo()->setEditText(text);
        child<QPushButton>("SearchButton")->click();
    }
    // "Name|Folder|Catalog|Size" of every row, in list order.
    QStringList rows()
    {
        // Columns 0 to 3 are name, folder, catalogue and size, joined per row in list order to
        // compare with the expected rows.
        QStringList out;
        for (int r = 0; r < results()->rowCount(); ++r) {
            QStringList cells;
            for (int c : {0, 1, 2, 3})
                cells << results()->index(r, c).data().toString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Returns -1 when no row has that name; the tests pass the result on only for names they
    // expect to be listed.
    int rowNamed(const QString& name)
    {
        for (int r = 0; r < results()->rowCount(); ++r)
            if (results()->index(r, 0).data().toString() == name)
                return r;
        return -1;
    }
    void selectResult(int row)
    {
        // Sets the current row without a click; the Goto actions act on this row.
        resultsView()->setCurrentIndex(results()->index(row, 0));
    }
    void doubleClickResult(int row)
    {
        // A single click first, then the double-click, in the order a mouse delivers them.
        QRect r = resultsView()->visualRect(results()->index(row, 0));
        QTest::mouseClick(resultsView()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(resultsView()->viewport(), Qt::LeftButton, {}, r.center());
    }
    QString lastMessage() { return Dialogs::lastShownText(); }

private slots:
    // Test mode keeps message boxes from blocking; each one takes the answer queued before it.
    void initTestCase() { Dialogs::setTestMode(true); }

    void init()
    {
        Dialogs::reset();
        m_dir = std::make_unique<ocat::test::TempDir>();
        m_a = m_dir->write("a.cdc", discA());
        m_b = m_dir->write("b.cdc", discB());
        // The window must be exposed before clicks can land on it; the toolbar action then brings
        // the Search page forward.
        m_w = std::make_unique<MainWindow>();
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        child<QAction>("SearchToolBarButton")->trigger();
    }

    void cleanup()
    {
        // Every message shown must have had an answer queued, and every queued answer must have
        // been used.
        QCOMPARE(Dialogs::unansweredCount(), 0);
        QCOMPARE(Dialogs::pendingAnswers(), 0);
        // The window is destroyed before the directory, so the catalogue files outlive it.
        m_w.reset();
        m_dir.reset();
    }

    // Each row sets the scope (all catalogues or the loaded one), the folder to start from, the
    // text, the three options and the expected rows.
    void searchesEitherScope_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("start"); // folder selected in the tree ("" the root)
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("foldersOnly");
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<QStringList>("expected");

        const QString a = QStringLiteral("a.cdc"), b = QStringLiteral("b.cdc");
        auto row = [](const char* name, const char* folder, const QString& cat, const char* size) {
            return QStringList{QString::fromUtf8(name), QString::fromUtf8(folder), cat,
                               QString::fromUtf8(size)}
                .join(QLatin1Char('|'));
        };
        // Folders from the root down, each with a trailing separator; rows
        // sorted by name once the search is over.
        QTest::newRow("all, case-blind")
            << true << QString() << QStringLiteral("readme") << false << false << true
            << QStringList{row("README.TXT", "D:\\", a, "100"),
                           row("Readme Folder", "E:\\Readme Folder\\", b, "Folder"),
                           row("Readme1.doc", "D:\\docs\\", a, "300"),
                           row("readme old", "D:\\docs\\readme old\\", a, "Folder"),
                           row("readme.md", "E:\\", b, "7")};
        // Only names with lowercase readme remain.
        QTest::newRow("all, case-sensitive")
            << true << QString() << QStringLiteral("readme") << true << false << true
            << QStringList{row("readme old", "D:\\docs\\readme old\\", a, "Folder"),
                           row("readme.md", "E:\\", b, "7")};
        // The asterisk is matched as a plain character: only star*.txt contains "*.txt"
        // case-blind, so README.TXT and notes.txt are not listed.
        QTest::newRow("all, no wildcards")
            << true << QString() << QStringLiteral("*.TXT") << false << false << true
            << QStringList{row("star*.txt", "D:\\docs\\", a, "10")};
        QTest::newRow("all, folders only")
            << true << QString() << QStringLiteral("readme") << false << true << true
            << QStringList{row("Readme Folder", "E:\\Readme Folder\\", b, "Folder"),
                           row("readme old", "D:\\docs\\readme old\\", a, "Folder")};
        // The loaded catalogue: folder paths without the trailing separator.
        QTest::newRow("loaded, from the root")
            << false << QString() << QStringLiteral("readme") << false << false << true
            << QStringList{row("README.TXT", "D:", a, "100"),
                           row("Readme1.doc", "D:\\docs", a, "300"),
                           row("readme old", "D:\\docs\\readme old", a, "Folder")};
        // From docs with subfolders off, only Readme1.doc contains an e. star*.txt and docs do
        // not, and readme old is a subfolder.
        QTest::newRow("loaded, one folder without subfolders")
            << false << QStringLiteral("docs") << QStringLiteral("e") << false << false << false
            << QStringList{row("Readme1.doc", "D:\\docs", a, "300")};
        // The start folder docs is listed itself, and so is readme old below it.
        QTest::newRow("loaded, folders only below a folder")
            << false << QStringLiteral("docs") << QStringLiteral("o") << false << true << true
            << QStringList{row("docs", "D:\\docs", a, "Folder"),
                           row("readme old", "D:\\docs\\readme old", a, "Folder")};
        // A single blank is not trimmed away: it matches only the two names that contain a space.
        QTest::newRow("a blank is searched for")
            << true << QString() << QStringLiteral(" ") << false << false << true
            << QStringList{row("Readme Folder", "E:\\Readme Folder\\", b, "Folder"),
                           row("readme old", "D:\\docs\\readme old\\", a, "Folder")};
    }

    void searchesEitherScope()
    {
        QFETCH(bool, all);
        QFETCH(QString, start);
        QFETCH(QString, text);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, foldersOnly);
        QFETCH(bool, subfolders);
        QFETCH(QStringList, expected);

        // Clicking the first row loads a.cdc, which is the catalogue the loaded-scope cases
        // search.
        add({q(m_a), q(m_b)});
        clickRow(0);
        if (!start.isEmpty())
            selectFolder(start);
        setCheck("AllfilesCheck", all);
        setCheck("CaseSensitiveCheck", caseSensitive);
        setCheck("FoldersOnlyCheck", foldersOnly);
        setCheck("IncludeSubFoldersCheck", subfolders);
        // Stale rows go when a search starts.
        results()->appendRow({});
        searchFor(text);

        // The comparison is exact, so the blank row appended above must be gone.
        QCOMPARE(rows(), expected);
        // The gauge only for the search through every catalogue.
        auto* gauge = page()->searchWindow()->findChild<ocat::Gauge*>(QStringLiteral("ProgressBar"));
        QCOMPARE(gauge->isVisibleTo(page()->searchWindow()), all);
        QVERIFY(!page()->searchWindow()->isVisible());
        // The text is kept in the history once.
        QCOMPARE(page()->history(), QStringList{text});
        // Focus goes back to the search text (shown once the window is active again).
        QVERIFY(m_w->focusWidget() == nameCombo() || m_w->focusWidget() == nameCombo()->lineEdit());
        // Column 4 of a folder row holds the time text folders get. Cases without a readme old row
        // skip this check.
        int folderRow = rowNamed(QStringLiteral("readme old"));
        if (folderRow >= 0)
            QCOMPARE(results()->index(folderRow, 4).data().toString(),
                     QStringLiteral("30/12/1899 00:00"));
    }

    void emptyTextAndEnter()
    {
        add({q(m_a)});
        auto* search = child<QPushButton>("SearchButton");
        // No entry selected, "All catalogs" off: Enter does nothing.
        QVERIFY(!search->isEnabled());
        nameCombo()->setEditText(QStringLiteral("readme"));
        // Return in the text box is ignored while Search is greyed, so no history entry appears.
        QTest::keyClick(nameCombo(), Qt::Key_Return);
        QVERIFY(page()->history().isEmpty());

        // "All catalogs" makes Search available with a listed entry, greys the folder box.
        setCheck("AllfilesCheck", true);
        QVERIFY(search->isEnabled());
        QVERIFY(!child<QLineEdit>("SeachPathEdit")->isEnabled());
        QVERIFY(!child<QCheckBox>("IncludeSubFoldersCheck")->isEnabled());
        QTest::keyClick(nameCombo(), Qt::Key_Return);
        // Return now searches a.cdc, finding README.TXT, Readme1.doc and readme old.
        QCOMPARE(results()->rowCount(), 3);
        QCOMPARE(page()->history(), QStringList{QStringLiteral("readme")});

        // An empty text: the message, and rows and history stay.
        Dialogs::setNextAnswer(QMessageBox::Ok);
        nameCombo()->setEditText(QString());
        // The Ok queued above answers the information message; the rows and history keep what the
        // last search gave.
        QTest::keyClick(nameCombo(), Qt::Key_Return);
        QCOMPARE(lastMessage(), QStringLiteral("You must search for something!"));
        QCOMPARE(Dialogs::shownMessages().last().kind, Dialogs::Kind::Information);
        QCOMPARE(results()->rowCount(), 3);
        QCOMPARE(page()->history(), QStringList{QStringLiteral("readme")});
    }

    // Once every catalogue has an index (the first search builds them),
    // a pause in typing searches; a catalogue without one stops that.
    void searchesAsTypedWhereIndexesAnswer()
    {
        add({q(m_a), q(m_b)});
        setCheck("AllfilesCheck", true);
        nameCombo()->setEditText(QStringLiteral("readme"));
        // Before any search no catalogue has an index, so a 400 ms pause in typing searches
        // nothing.
        QTest::qWait(400);
        QCOMPARE(results()->rowCount(), 0); // no index yet: nothing while typing
        searchFor(QStringLiteral("readme"));
        QCOMPARE(results()->rowCount(), 5);

        nameCombo()->setEditText(QStringLiteral("readme.m"));
        // QTRY_COMPARE waits for the search that the pause in typing starts. Each narrowed text
        // leaves one row.
        QTRY_COMPARE(rows(), QStringList{QStringLiteral("readme.md|E:\\|b.cdc|7")});
        nameCombo()->setEditText(QStringLiteral("readme o"));
        QTRY_COMPARE(rows(),
                     QStringList{QStringLiteral("readme old|D:\\docs\\readme old\\|a.cdc|Folder")});

        const std::string c = m_dir->write("c.cdc", discB());
        // c.cdc is added without an index, so typing no longer searches: the readme o row stays,
        // and no message appears.
        add({q(c)});
        nameCombo()->setEditText(QStringLiteral("readme"));
        QTest::qWait(400);
        QCOMPARE(results()->rowCount(), 1); // left as they were
        QCOMPARE(Dialogs::shownMessages().size(), 0);
    }

    void historyKeepsTenNewestOnce()
    {
        add({q(m_a)});
        setCheck("AllfilesCheck", true);
        // Ten texts fill the history, newest first.
        for (int i = 0; i < 10; ++i)
            searchFor(QStringLiteral("t%1").arg(i));
        QCOMPARE(page()->history().size(), 10);
        QCOMPARE(page()->history().first(), QStringLiteral("t9"));
        // A text already there moves to the top; case matters.
        searchFor(QStringLiteral("t3"));
        searchFor(QStringLiteral("T3"));
        // Traced: t3 moves up, giving t3, t9, t8 … t1, t0. T3 differs in case, so it goes on top
        // and pushes the eleventh entry, t0, out, which leaves t1 last.
        QCOMPARE(page()->history().mid(0, 3),
                 (QStringList{QStringLiteral("T3"), QStringLiteral("t3"), QStringLiteral("t9")}));
        QCOMPARE(page()->history().count(QStringLiteral("t3")), 1);
        QCOMPARE(page()->history().size(), 10);
        QVERIFY(!page()->history().contains(QStringLiteral("t0")));
        QCOMPARE(page()->history().last(), QStringLiteral("t1"));
    }

    void stopKeepsRowsFoundSoFar()
    {
        // Enough names that the search is still running at the first pass
        // of events; every file matches, stored in descending order.
        const int catalogs = 20, perCatalog = 50000;
        QStringList paths;
        for (int c = 0; c < catalogs; ++c) {
            // Each catalogue has 50,001 records: the root and 50,000 files. The files are written
            // from f049999 down to f000000, so a sorted result shows that the list reordered them.
            CdcBytes b("big", perCatalog + 1);
            b.folder(0, "F:");
            char name[16];
            for (int i = perCatalog - 1; i >= 0; --i) {
                // f plus six digits and the terminator fit in the 16-byte buffer.
                std::snprintf(name, sizeof name, "f%06d", i);
                b.file(0, name, 1, 0);
            }
            paths << q(m_dir->write("big" + std::to_string(c) + ".cdc", b.bytes()));
        }
        add(paths);
        setCheck("AllfilesCheck", true);
        // Events pass every few records, not every 20 ms: a search on several
        // threads ends sooner than the first pass would come.
        page()->searchWindow()->setEventIntervalMs(0);
        auto* stop = page()->searchWindow()->findChild<QPushButton*>(QStringLiteral("Stop"));
        QVERIFY(stop);
        // The first rows reach the list while the search runs: stop there.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(results(), &QAbstractItemModel::rowsInserted, stop, [stop, once] {
            // The connection is held by a shared pointer so the slot can disconnect itself and
            // click Stop only on the first rows inserted. A failed QVERIFY here returns from the
            // slot only.
            QVERIFY(stop->isVisible());
            disconnect(*once);
            stop->click();
        });
        searchFor(QStringLiteral("f"));
        // The Stop click must have been seen, and fewer than all 1,000,000 files may be listed.
        QVERIFY(page()->searchWindow()->stopRequested());
        const int found = results()->rowCount();
        QVERIFY(found > 0);
        QVERIFY2(found < catalogs * perCatalog, "the search ended before Stop acted");
        // Sorted by name (they came in descending order) and remembered.
        QVERIFY(results()->index(0, 0).data().toString() <
                results()->index(found - 1, 0).data().toString());
        QCOMPARE(page()->history(), QStringList{QStringLiteral("f")});
    }

    // While the search waits for another thread's read (a slow disk), its
    // polls come ~10 ms apart: each one must let events through, so Stop
    // acts within a few polls instead of after a hundred.
    void stopActsWhileTheSearchWaits()
    {
        ocat::SearchWindow window(m_w.get());
        int polls = 0;
        // The job waits as a search waiting on a read does: it polls every 10 ms until asked to
        // stop, and gives up after 1,000 polls, about ten seconds.
        const ocat::SearchWindow::Job job = [&polls](ocat::SearchObserver& observer) {
            while (!observer.stopRequestedWhileWaiting() && polls < 1000) {
                ++polls;
                QThread::msleep(10);
            }
        };
        auto* stop = window.findChild<QPushButton*>(QStringLiteral("Stop"));
        QVERIFY(stop);
        // Clicked once the job runs (it starts after the window's start delay).
        QTimer::singleShot(ocat::SearchWindow::kStartDelayMs + 50, stop, &QPushButton::click);
        // The click is timed 50 ms after the start delay, so it lands while the job polls, and run
        // returns only when the job ends. Fewer than 100 polls means Stop took effect within about
        // a second.
        window.run(job, true);
        QVERIFY(window.stopRequested());
        QVERIFY2(polls < 100, qPrintable(QString::number(polls)));
    }

    void gotoFolderAndFile()
    {
        add({q(m_a), q(m_b)});
        clickRow(0);
        searchFor(QStringLiteral("readme"));
        QCOMPARE(results()->rowCount(), 3);

        // The pop-up: both greyed without a row, Goto File greyed on a folder row.
        auto* popup = child<QMenu>("ResultsPopup");
        auto* gotoFile = child<QAction>("GotoFile");
        auto* gotoFolder = child<QAction>("GotoFolder");
        // Emitting aboutToShow lets the menu set its actions' states without opening it. With no
        // current row both Goto actions are greyed; on a folder row only Goto Folder is available.
        emit popup->aboutToShow();
        QVERIFY(!gotoFile->isEnabled());
        QVERIFY(!gotoFolder->isEnabled());
        selectResult(rowNamed(QStringLiteral("readme old")));
        emit popup->aboutToShow();
        QVERIFY(!gotoFile->isEnabled());
        QVERIFY(gotoFolder->isEnabled());

        // Collapse the tree: Goto reveals the folder by opening its ancestors.
        tree()->collapseAll();
        // With the tree collapsed, Goto Folder must expand the ancestors of readme old and leave
        // the results tab, index 1, in front.
        gotoFolder->trigger();
        QCOMPARE(tree()->currentIndex().data().toString(), QStringLiteral("readme old"));
        QVERIFY(tree()->isExpanded(tree()->currentIndex().parent()));
        QCOMPARE(tabs()->currentIndex(), 1); // the results stay in front

        // Double-click on a file row: its folder and the file, on the Browse page.
        doubleClickResult(rowNamed(QStringLiteral("Readme1.doc")));
        // The double-click selects the file's folder, docs, and switches to the Browse tab, index
        // 0.
        QCOMPARE(tree()->currentIndex().data().toString(), QStringLiteral("docs"));
        QCOMPARE(tabs()->currentIndex(), 0);
        auto* fileList = child<QWidget>("FileList");
        QAbstractItemView* files = nullptr;
        // FileList holds more than one view; only the visible one is checked for the selected
        // file.
        for (auto* view : fileList->findChildren<QAbstractItemView*>())
            if (view->isVisible())
                files = view;
        QVERIFY(files);
        QCOMPARE(files->currentIndex().data().toString(), QStringLiteral("Readme1.doc"));
        QVERIFY(Dialogs::shownMessages().isEmpty());

        // A double-click on an empty list does nothing.
        child<QPushButton>("ClearButton")->click();
        QCOMPARE(results()->rowCount(), 0);
        // A double-click on the emptied list must show no message.
        QTest::mouseDClick(resultsView()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(Dialogs::shownMessages().isEmpty());
    }

    void gotoIntoAnotherCatalogOffersToSave()
    {
        add({q(m_a), q(m_b)});
        clickRow(0);
        // Editing the description changes the loaded a.cdc, so leaving it later brings the save
        // prompt.
        child<QLineEdit>("Descriptionedit")->setText(QStringLiteral("Edited"));
        setCheck("AllfilesCheck", true);
        searchFor(QStringLiteral("readme.md"));
        QCOMPARE(results()->rowCount(), 1);
        Dialogs::setNextAnswer(QMessageBox::Yes);
        selectResult(0);
        // readme.md is in b.cdc, so Goto File first asks to save a.cdc, and the Yes queued above
        // saves it. Then b.cdc is loaded as row 1 with its root E: selected. Reading a.cdc back
        // from disk shows the description was written.
        child<QAction>("GotoFile")->trigger();
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        QCOMPARE(lastMessage(), QStringLiteral("Save File:\n") + q(m_a));
        QCOMPARE(workspace()->loadedRow(), 1);
        QCOMPARE(tree()->currentIndex().data().toString(), QStringLiteral("E:"));
        QCOMPARE(tabs()->currentIndex(), 0);
        ocat::Catalog saved;
        QVERIFY(ocat::loadCatalog(m_a, saved).ok());
        QCOMPARE(saved.description, std::string("Edited"));
    }

    void gotoFindsItsCatalogByPath()
    {
        // Rows made while the list shows full paths still find their catalogue.
        add({q(m_a), q(m_b)});
        // With full paths shown, the catalogue column holds the whole path of b.cdc, and Goto must
        // still find that entry.
        child<QAction>("FullCatalogPath1")->trigger();
        setCheck("AllfilesCheck", true);
        searchFor(QStringLiteral("Readme Folder"));
        QCOMPARE(results()->index(0, 2).data().toString(), q(m_b));
        selectResult(0);
        child<QAction>("GotoFolder")->trigger();
        QVERIFY(Dialogs::shownMessages().isEmpty());
        QCOMPARE(workspace()->loadedRow(), 1);
        QCOMPARE(tree()->currentIndex().data().toString(), QStringLiteral("Readme Folder"));

        // Removed from the list: the row's catalogue is gone.
        child<QAction>("RemoveCatalog1")->trigger();
        // Removing one entry leaves one. Goto on the old row then gives the information message,
        // and nothing stays loaded.
        QCOMPARE(workspace()->catalogCount(), 1);
        Dialogs::setNextAnswer(QMessageBox::Ok);
        selectResult(0);
        child<QAction>("GotoFolder")->trigger();
        QCOMPARE(lastMessage(), QStringLiteral("File not in catalog list"));
        QCOMPARE(Dialogs::shownMessages().last().kind, Dialogs::Kind::Information);
        QCOMPARE(workspace()->loadedRow(), -1);
    }

    void gotoOnACatalogChangedSinceTheSearch()
    {
        add({q(m_a), q(m_b)});
        setCheck("AllfilesCheck", true);
        searchFor(QStringLiteral("readme"));
        // b.cdc rewritten with one folder and other files.
        m_dir->write("b.cdc", CdcBytes("B2", 2).folder(0, "E:").file(0, "other", 1, 0).bytes());

        // b.cdc now holds only E: and a file named other. The Readme Folder row no longer matches
        // the file, which brings an error message.
        Dialogs::setNextAnswer(QMessageBox::Ok);
        selectResult(rowNamed(QStringLiteral("Readme Folder")));
        child<QAction>("GotoFolder")->trigger();
        QCOMPARE(lastMessage(), QStringLiteral("File does not match"));
        QCOMPARE(Dialogs::shownMessages().last().kind, Dialogs::Kind::Error);

        Dialogs::setNextAnswer(QMessageBox::Ok);
        selectResult(rowNamed(QStringLiteral("readme.md")));
        // For readme.md the folder E: still exists but the file does not, so a different message
        // appears and E: is left selected.
        child<QAction>("GotoFile")->trigger();
        QCOMPARE(lastMessage(), QStringLiteral("Can't find catalog entry"));
        // The folder is still selected.
        QCOMPARE(tree()->currentIndex().data().toString(), QStringLiteral("E:"));
    }

    void unreadableCatalogsAreNamed()
    {
        std::string missing = m_dir->file("gone.cdc");
        // Says three records, holds one.
        std::string cut = m_dir->write("cut.cdc", CdcBytes("cut", 3).folder(0, "readme C:").bytes());
        // One unreadable file is missing and the other is cut. Both are named in a single warning,
        // a.cdc is not, and b.cdc is still searched.
        add({q(m_a), q(missing), q(cut), q(m_b)});
        setCheck("AllfilesCheck", true);
        Dialogs::setNextAnswer(QMessageBox::Ok);
        searchFor(QStringLiteral("readme.md"));
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        QCOMPARE(Dialogs::shownMessages().last().kind, Dialogs::Kind::Warning);
        const QString text = lastMessage();
        QVERIFY2(text.contains(QStringLiteral("Cannot open file ") + q(missing)), qPrintable(text));
        QVERIFY2(text.contains(q(cut)), qPrintable(text));
        QVERIFY(!text.contains(q(m_a)));
        // The catalogues after them were still searched.
        QCOMPARE(rows(), QStringList{QStringLiteral("readme.md|E:\\|b.cdc|7")});
    }

    void windowPlacement_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QPoint>("expected");
        // Own size 445 x 78 on a 1024 x 768 screen.
        QTest::newRow("centred") << QRect(0, 0, 800, 600) << QPoint(178, 261);
        QTest::newRow("left beyond the screen") << QRect(1500, 100, 800, 600) << QPoint(579, 361);
        QTest::newRow("top beyond the screen") << QRect(0, 900, 800, 600) << QPoint(178, 690);
        QTest::newRow("partly off stays") << QRect(700, 500, 400, 300) << QPoint(678, 611);
    }

    void windowPlacement()
    {
        QFETCH(QRect, owner);
        QFETCH(QPoint, expected);
        // centredPosition is static, so the placement is checked without showing a window.
        QCOMPARE(ocat::SearchWindow::centredPosition(owner, QSize(445, 78), QRect(0, 0, 1024, 768)),
                 expected);
    }
};

QTEST_MAIN(SearchWindowTest)
#include "SearchWindowTest.moc"
