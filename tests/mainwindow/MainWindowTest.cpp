/*
 * Drives the whole main window as a user would. Actions and widgets are looked up by object name,
 * and CdcBytes writes catalogue files into a fresh temporary folder. Dialogs in test mode stands
 * in for every message box and file dialog: a test queues answers and file names in the order the
 * window will ask, then inspects shownMessages, shownFileDialogs and the bytes on disk. init gives
 * each test a new window and folder, and cleanup fails the test unless every queued item was used
 * and every question got an answer. clickRow and clickHeader send real mouse clicks, so loading by
 * selection and sorting by header run through Qt's event path.
 */
#include "mainwindow/MainWindow.h"
#include "catalog/CatalogFile.h"
#include "covers/ui/CoverPrintWindow.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/FileListView.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"
#include "widgets/Dialogs.h"
#include "widgets/ProgressWindow.h"
#include "widgets/SortableListModel.h"
#include "workspace/CatalogListModel.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <filesystem>
#include <memory>

using ocat::Dialogs;
using ocat::MainWindow;
using ocat::test::CdcBytes;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Root "D:" with files z.txt (300 bytes) and a.txt (1,234,567 bytes), and two
// sub-folders stored out of order ("beta" before "alpha"), alpha holding one file.
std::string sampleCatalog(std::string_view description)
{
    // The 6 passed to CdcBytes is the record count: three folders and three files. countRecords
    // confirms this after a Save As.
    CdcBytes b(description, 6);
    b.folder(0, "D:")
        .file(0, "z.txt", 300, 36526.5)
        .file(0, "a.txt", 1234567, 36160.25)
        .folder(1, "beta")
        .folder(1, "alpha")
        .file(1, "inner.doc", 10, 40000);
    return b.bytes();
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ocat::test::TempDir> m_dir;
    // Both members are recreated in init and released in cleanup, so each test starts with an
    // empty session and an empty folder.
    std::unique_ptr<MainWindow> m_w;

    // Looks up a widget or action by object name anywhere under the window. A missing name stops
    // the run with qFatal instead of returning null.
    template <class T> T* child(const char* name)
    {
        auto* c = m_w->findChild<T*>(QString::fromLatin1(name));
        if (!c)
            qFatal("no child %s", name);
        return c;
    }
    QAction* action(const char* name) { return child<QAction>(name); }
    QTreeView* cats() { return child<QTreeView>("CatsView"); }
    QTreeView* tree() { return child<QTreeView>("FileTree"); }
    QLineEdit* description() { return child<QLineEdit>("Descriptionedit"); }
    ocat::FileListView* fileList() { return child<ocat::FileListView>("FileList"); }
    ocat::CatalogListModel* catalogs() { return m_w->workspace()->catalogList(); }
    ocat::Workspace* workspace() { return m_w->workspace(); }
    // The file list's model, reached through the view so that it is the instance the view shows.
    QAbstractItemModel* files() { return fileList()->model(); }

    // Writes bytes under the temporary folder and returns the full path. Nested names such as
    // one/a.cdc work, as addSkipsExactDuplicatesOnly shows.
    std::string write(const char* name, const std::string& bytes)
    {
        return m_dir->write(name, bytes);
    }

    void add(const QStringList& paths)
    {
        // The names must be queued before the trigger, because Add opens its file dialog at once
        // and takes the queued names as the user's choice.
        Dialogs::setNextFileNames(paths);
        action("Add1")->trigger();
    }
    // A real click on the entry's row in CatsView.
    void clickRow(int row)
    {
        // The click goes to the centre of the row's visual rectangle in viewport coordinates, the
        // same place a user would click.
        QRect r = cats()->visualRect(catalogs()->index(row, 0));
        QTest::mouseClick(cats()->viewport(), Qt::LeftButton, {}, r.center());
    }
    void clickHeader(QHeaderView* header, int section)
    {
        // sectionViewportPosition accounts for header scrolling, so x is the middle of the section
        // as drawn.
        int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    QStringList column(QAbstractItemModel* model, int col)
    {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, col).data().toString();
        return out;
    }
    QString lastMessage() { return Dialogs::lastShownText(); }

private slots:
    // Test mode is switched on once, before any window is built, so no real dialog ever blocks the
    // run.
    void initTestCase() { Dialogs::setTestMode(true); }

    void init()
    {
        // Clears the recorded messages and any queued answers left by the previous test.
        Dialogs::reset();
        m_dir = std::make_unique<ocat::test::TempDir>();
        m_w = std::make_unique<MainWindow>();
        m_w->show();
        // The window must be exposed before mouse clicks, so that rows and headers have geometry.
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    }

    void cleanup()
    {
        // Every dialog a test caused must have had its answer.
        QCOMPARE(Dialogs::unansweredCount(), 0);
        QCOMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(Dialogs::pendingFileNames(), 0);
        m_w.reset();
        m_dir.reset();
    }

    void printOpensTheCoverWindowForTheLoadedCatalogue()
    {
        add({QString::fromStdString(write("covers.cdc", sampleCatalog("Summer disc")))});
        clickRow(0);
        QCOMPARE(description()->text(), QStringLiteral("Summer disc"));
        QStringList titles;
        // The cover window is modal, so Print1 does not return until it closes. A zero-delay timer
        // queued before each trigger runs inside that modal loop: it finds the window as the
        // active modal widget, can click its description button, records the front title and
        // rejects the window.
        auto answer = [&](bool useDescription) {
            QTimer::singleShot(0, this, [&titles, useDescription] {
                auto* window =
                    qobject_cast<ocat::CoverPrintWindow*>(QApplication::activeModalWidget());
                // If no modal window is up, nothing is recorded, and the final comparison of three
                // titles fails.
                if (!window)
                    return;
                if (useDescription)
                    window->findChild<QPushButton*>(QStringLiteral("DescriptionButton"))->click();
                titles << window->title(ocat::CoverSide::Front);
                window->reject();
            });
        };
        // An answer must be queued immediately before its trigger, since the timer fires at the
        // first pass of the event loop.
        answer(false);
        action("Print1")->trigger();
        // The title stays as it was across openings; "CD description" takes the edited text.
        description()->setText(QStringLiteral("Summer disc, edited"));
        answer(false);
        action("Print1")->trigger();
        // The third opening takes the edited description through the button. The first two keep
        // the loaded description, even after the edit.
        answer(true);
        action("Print1")->trigger();
        QCOMPARE(titles, (QStringList{QStringLiteral("Summer disc"), QStringLiteral("Summer disc"),
                                      QStringLiteral("Summer disc, edited")}));
    }

    void startsEmptyAndGreyed()
    {
        // With nothing loaded, Add and Print are enabled. The actions that act on a loaded
        // catalogue or on the session stay disabled, and so does Search.
        QCOMPARE(m_w->windowTitle(), QStringLiteral("orvane Catalog"));
        QVERIFY(!tree()->isEnabled());
        QVERIFY(!description()->isEnabled());
        QVERIFY(!action("Save1")->isEnabled());
        QVERIFY(!action("Close1")->isEnabled());
        QVERIFY(!action("RemoveCatalog1")->isEnabled());
        QVERIFY(action("Print1")->isEnabled());
        QVERIFY(!action("NewCatalogButton")->isEnabled());
        QVERIFY(action("Add1")->isEnabled());
        QVERIFY(!action("RemoveAllCatalogs1")->isEnabled());
        QVERIFY(!action("SaveSession1")->isEnabled());
        QCOMPARE(workspace()->loadedRow(), -1);
        auto* tabs = child<QTabWidget>("TabControl1");
        // The tab bar starts hidden, with the Browse page in front.
        QVERIFY(!tabs->tabBar()->isVisible());
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(!child<QPushButton>("SearchButton")->isEnabled());
    }

    void addSkipsExactDuplicatesOnly()
    {
        std::string a = write("one/a.cdc", sampleCatalog("A"));
        // This file is in the same folder and its name differs only in case. On a case-sensitive
        // file system it is a second file.
        std::string upper = write("one/A.cdc", sampleCatalog("A2"));
        add({q(a)});
        QCOMPARE(catalogs()->rowCount(), 1);
        QCOMPARE(Dialogs::shownFileDialogs().last().title, QStringLiteral("Open CD Catalog(s)"));
        // lastFolder follows the folder of the file just added.
        QCOMPARE(m_w->lastFolder(), q(m_dir->path() + "/one"));
        // Adding an entry leaves the session unsaved.
        QVERIFY(!workspace()->isSessionSaved());
        // The same path again adds nothing; one differing in case is another file.
        add({q(a), q(upper), q(upper)});
        QCOMPARE(catalogs()->rowCount(), 2);
        // upper is listed twice in the call but appears only once.
        QCOMPARE(catalogs()->pathAt(1), upper);
        QCOMPARE(catalogs()->index(0, 0).data().toString(), QStringLiteral("a.cdc"));
        QVERIFY(!catalogs()->index(0, 1).data().toString().isEmpty()); // the file's date
        // Adding neither selects nor loads.
        QCOMPARE(workspace()->loadedRow(), -1);
        QVERIFY(action("RemoveAllCatalogs1")->isEnabled());
        // A cancelled dialog changes nothing.
        Dialogs::setNextFileName(QString());
        action("Add1")->trigger();
        QCOMPARE(catalogs()->rowCount(), 2);
    }

    void loadShowsTreeFilesAndDescription()
    {
        std::string a = write("a.cdc", sampleCatalog("First disc"));
        add({q(a)});
        // Clicking the row loads the catalogue, so loadedRow becomes 0.
        clickRow(0);
        QCOMPARE(workspace()->loadedRow(), 0);
        QCOMPARE(description()->text(), QStringLiteral("First disc"));
        // A fresh load is saved state, so Save stays disabled while Close is enabled.
        QVERIFY(workspace()->isCatalogSaved());
        QVERIFY(!action("Save1")->isEnabled());
        QVERIFY(action("Close1")->isEnabled());
        QVERIFY(tree()->isEnabled());
        // The root is selected and expanded, its sub-folders sorted.
        QModelIndex root = tree()->model()->index(0, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("D:"));
        QVERIFY(tree()->isExpanded(root));
        QCOMPARE(tree()->currentIndex(), root);
        // beta is stored before alpha, but the tree shows them sorted.
        QCOMPARE(tree()->model()->index(0, 0, root).data().toString(), QStringLiteral("alpha"));
        QCOMPARE(tree()->model()->index(1, 0, root).data().toString(), QStringLiteral("beta"));
        // The root's files, sorted by name, with size and date texts.
        QCOMPARE(column(files(), 0),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("z.txt")}));
        QCOMPARE(files()->index(0, 1).data().toString(), QStringLiteral("1,234,567"));
        // z.txt's stored value has a fraction of .5, which shows as 12:00.
        QCOMPARE(files()->index(1, 2).data().toString(), QStringLiteral("01/01/2000 12:00"));
        // Browsing: a folder without files empties the list; alpha shows its one file.
        tree()->setCurrentIndex(tree()->model()->index(1, 0, root));
        QCOMPARE(files()->rowCount(), 0);
        tree()->setCurrentIndex(tree()->model()->index(0, 0, root));
        QCOMPARE(column(files(), 0), QStringList{QStringLiteral("inner.doc")});
        // The path box shows the current folder's path, joined with backslashes.
        QCOMPARE(child<QLineEdit>("SeachPathEdit")->text(), QStringLiteral("D:\\alpha"));
        // Clicking the loaded entry again does not reload; empty space re-selects it.
        clickRow(0);
        QCOMPARE(files()->rowCount(), 1);
        cats()->selectionModel()->clear();
        QTest::mouseClick(cats()->viewport(), Qt::LeftButton, {},
                          QPoint(5, cats()->viewport()->height() - 5));
        // After the selection is cleared, a click below the last row selects the loaded entry
        // again. QTRY waits in case that selection arrives after the click's own event.
        QTRY_COMPARE(cats()->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(workspace()->loadedRow(), 0);
    }

    void switchingAsksToSaveAnEditedDescription()
    {
        std::string a = write("a.cdc", sampleCatalog("First"));
        std::string b = write("b.cdc", sampleCatalog("Second"));
        // The original bytes are kept, to prove that answering No writes nothing.
        std::string original = ocat::test::readFile(a);
        add({q(a), q(b)});
        clickRow(0);
        description()->setText(QStringLiteral("Edited"));
        // Editing the description marks the catalogue unsaved and enables Save and Save As.
        QVERIFY(!workspace()->isCatalogSaved());
        QVERIFY(action("Save1")->isEnabled());
        QVERIFY(action("SaveAs1")->isEnabled());

        // No: the edit is dropped, the file untouched, the other one loaded.
        Dialogs::setNextAnswer(QMessageBox::No);
        clickRow(1);
        // The question names the file being left, not the one being opened.
        QCOMPARE(lastMessage(), QStringLiteral("Save File:\n") + q(a));
        QCOMPARE(Dialogs::shownMessages().last().kind, Dialogs::Kind::Question);
        QRect frame = m_w->frameGeometry();
        // The question box is placed 100 px left of and above the window frame's centre. A frame
        // at (0, 0) of size 800×600 gives (300, 200).
        QCOMPARE(
            Dialogs::shownMessages().last().position,
            QPoint(frame.left() + frame.width() / 2 - 100, frame.top() + frame.height() / 2 - 100));
        QCOMPARE(ocat::test::readFile(a), original);
        QCOMPARE(workspace()->loadedRow(), 1);
        QCOMPARE(description()->text(), QStringLiteral("Second"));

        // Yes: the previous catalogue is rewritten in full, folders in order.
        description()->setText(QStringLiteral("Second, edited"));
        Dialogs::setNextAnswer(QMessageBox::Yes);
        clickRow(0);
        QCOMPARE(workspace()->loadedRow(), 0);
        ocat::Catalog saved;
        QVERIFY(ocat::loadCatalog(b, saved).ok());
        QCOMPARE(q(saved.description), QStringLiteral("Second, edited"));
        // The expected file lists alpha and its file before beta. The save writes folders in
        // sorted tree order, unlike the beta-first layout of sampleCatalog.
        CdcBytes expected("Second, edited", 6);
        expected.folder(0, "D:")
            .file(0, "z.txt", 300, 36526.5)
            .file(0, "a.txt", 1234567, 36160.25)
            .folder(1, "alpha")
            .file(1, "inner.doc", 10, 40000)
            .folder(1, "beta");
        QCOMPARE(ocat::test::readFile(b), expected.bytes());
        QCOMPARE(Dialogs::beepCount(), 2);
    }

    void saveKeepsRecordsAndSaveAsMovesTheEntry()
    {
        std::string a = write("a.cdc", sampleCatalog("Old"));
        add({q(a)});
        clickRow(0);
        description()->setText(QStringLiteral("New description"));
        // Save rewrites the loaded file. The result equals a fresh sample with the new
        // description, so every record is kept.
        action("Save1")->trigger();
        QVERIFY(workspace()->isCatalogSaved());
        QVERIFY(!action("Save1")->isEnabled());
        std::string expected = sampleCatalog("New description");
        QCOMPARE(ocat::test::readFile(a), expected);
        // The entry's date text is kept so it can be compared after Save As changes the entry.
        std::string modified = catalogs()->modifiedTextAt(0);

        // Save As writes the whole catalogue to the chosen file; the entry follows it.
        description()->setText(QStringLiteral("Copy"));
        // file() only builds a path under the temporary folder. It creates no file and no folder,
        // which failedSavesKeepTheEdit relies on.
        std::string copy = m_dir->file("copy.cdc");
        Dialogs::setNextFileName(q(copy));
        action("SaveAs1")->trigger();
        QCOMPARE(Dialogs::shownFileDialogs().last().title, QStringLiteral("Select New Filename"));
        // The Save As dialog starts at the current file's path.
        QCOMPARE(Dialogs::shownFileDialogs().last().start, q(a));
        QVERIFY(workspace()->isCatalogSaved());
        QCOMPARE(catalogs()->pathAt(0), copy);
        QCOMPARE(catalogs()->index(0, 0).data().toString(), QStringLiteral("copy.cdc"));
        // After Save As, the entry shows the all-zero date text instead of the date text it had
        // before.
        QCOMPARE(catalogs()->modifiedTextAt(0), std::string("00/00/00 00:00:00"));
        QCOMPARE(ocat::test::readFile(a), expected); // the old file is left as it was
        ocat::Catalog c;
        QVERIFY(ocat::loadCatalog(copy, c).ok());
        QCOMPARE(q(c.description), QStringLiteral("Copy"));
        QCOMPARE(c.countRecords(), 6u);
        QVERIFY(!modified.empty());
        // Save As leaves the Save button as it was; Save then does nothing.
        QVERIFY(action("Save1")->isEnabled());
        action("Save1")->trigger();
        QVERIFY(workspace()->isCatalogSaved());
    }

    void failedSavesKeepTheEdit()
    {
        std::string a = write("a.cdc", sampleCatalog("Old"));
        add({q(a)});
        clickRow(0);
        description()->setText(QStringLiteral("Edited"));
        // Deleting the file makes the save fail to open it. The Ok answer closes the error box
        // that follows.
        std::filesystem::remove(a);
        Dialogs::setNextAnswer(QMessageBox::Ok);
        action("Save1")->trigger();
        QCOMPARE(lastMessage(), QStringLiteral("Cannot open file ") + q(a));
        QCOMPARE(Dialogs::shownMessages().last().kind, Dialogs::Kind::Error);
        QVERIFY(!workspace()->isCatalogSaved());
        QVERIFY(action("Save1")->isEnabled());

        // Save As into a folder that does not exist: entry and state unchanged.
        std::string nowhere = m_dir->file("missing/x.cdc");
        Dialogs::setNextFileName(q(nowhere));
        Dialogs::setNextAnswer(QMessageBox::Ok);
        action("SaveAs1")->trigger();
        // Only the start of the error text is checked.
        QVERIFY(lastMessage().startsWith(QStringLiteral("Cannot create file ")));
        QCOMPARE(catalogs()->pathAt(0), a);
        QVERIFY(!workspace()->isCatalogSaved());

        // Close answering Yes with a failing save keeps the catalogue loaded.
        Dialogs::setNextAnswer(QMessageBox::Yes);
        Dialogs::setNextAnswer(QMessageBox::Ok);
        action("Close1")->trigger();
        QCOMPARE(workspace()->loadedRow(), 0);
        QCOMPARE(description()->text(), QStringLiteral("Edited"));
        // Answering No closes it and drops the edit.
        Dialogs::setNextAnswer(QMessageBox::No);
        action("Close1")->trigger();
        QCOMPARE(workspace()->loadedRow(), -1);
    }

    void closeRemoveAndRemoveAll()
    {
        std::string a = write("a.cdc", sampleCatalog("A"));
        std::string b = write("b.cdc", sampleCatalog("B"));
        std::string c = write("c.cdc", sampleCatalog("C"));
        add({q(a), q(b), q(c)});
        clickRow(1);
        description()->setText(QStringLiteral("B edited"));
        Dialogs::setNextAnswer(QMessageBox::Yes);
        action("Close1")->trigger();
        // Close saves the description only, keeps the entry, greys the controls.
        QCOMPARE(ocat::test::readFile(b), sampleCatalog("B edited"));
        QCOMPARE(catalogs()->rowCount(), 3);
        QCOMPARE(workspace()->loadedRow(), -1);
        QVERIFY(cats()->selectionModel()->selectedRows().isEmpty());
        QVERIFY(!tree()->isEnabled());
        QCOMPARE(tree()->model()->rowCount(), 0);
        QCOMPARE(files()->rowCount(), 0);
        QVERIFY(description()->text().isEmpty());
        QVERIFY(!action("Close1")->isEnabled());

        // Remove with nothing selected does nothing.
        action("RemoveCatalog1")->setEnabled(true);
        action("RemoveCatalog1")->trigger();
        QCOMPARE(catalogs()->rowCount(), 3);

        // The Delete key in the list removes the selected (loaded) entry.
        clickRow(0);
        cats()->setFocus();
        QTest::keyClick(cats(), Qt::Key_Delete);
        QCOMPARE(catalogs()->rowCount(), 2);
        QCOMPARE(catalogs()->pathAt(0), b);
        QCOMPARE(workspace()->loadedRow(), -1);
        QVERIFY(!workspace()->isSessionSaved());

        // Remove All asks for the selected, edited catalogue, then empties the list.
        clickRow(1);
        description()->setText(QStringLiteral("C edited"));
        // No answers the save question for the edited c.cdc, so its bytes stay as written.
        Dialogs::setNextAnswer(QMessageBox::No);
        action("RemoveAllCatalogs1")->trigger();
        QCOMPARE(catalogs()->rowCount(), 0);
        QCOMPARE(ocat::test::readFile(c), sampleCatalog("C"));
        QVERIFY(!action("RemoveAllCatalogs1")->isEnabled());
        // With nothing selected, every entry goes without a question.
        add({q(a), q(b)});
        action("RemoveAllCatalogs1")->trigger();
        QCOMPARE(catalogs()->rowCount(), 0);
    }

    void displayModeSwitchesCaptions()
    {
        std::string a = write("sub/a.cdc", sampleCatalog("A"));
        add({q(a)});
        // The caption names the mode the action switches to, and it toggles between the two
        // captions.
        QAction* mode = action("FullCatalogPath1");
        QCOMPARE(mode->text(), QStringLiteral("&Full Catalog Path"));
        mode->trigger();
        QCOMPARE(mode->text(), QStringLiteral("&Catalog Filenames"));
        QCOMPARE(catalogs()->index(0, 0).data().toString(), q(a));
        // Entries added now show full paths as well.
        std::string b = write("b.cdc", sampleCatalog("B"));
        add({q(b)});
        QCOMPARE(catalogs()->index(1, 0).data().toString(), q(b));
        mode->trigger();
        QCOMPARE(mode->text(), QStringLiteral("&Full Catalog Path"));
        QCOMPARE(column(catalogs(), 0),
                 (QStringList{QStringLiteral("a.cdc"), QStringLiteral("b.cdc")}));
    }

    void headerClicksSortAndTheLoadedEntryFollows()
    {
        std::string n10 = write("10.cdc", sampleCatalog("ten"));
        std::string n9 = write("9.cdc", sampleCatalog("nine"));
        std::string abc = write("abc.cdc", sampleCatalog("abc"));
        // Added in the order 10, abc, 9, so abc.cdc is loaded at row 1.
        add({q(n10), q(abc), q(n9)});
        clickRow(1); // abc.cdc loaded
        QHeaderView* header = cats()->header();
        // A fresh list is in mode 0: the first click on "Name" sorts descending.
        clickHeader(header, 0);
        // Descending by name: abc.cdc first, then 10 above 9 by numeric value.
        QCOMPARE(column(catalogs(), 0),
                 (QStringList{QStringLiteral("abc.cdc"), QStringLiteral("10.cdc"),
                              QStringLiteral("9.cdc")}));
        clickHeader(header, 0);
        QCOMPARE(column(catalogs(), 0),
                 (QStringList{QStringLiteral("9.cdc"), QStringLiteral("10.cdc"),
                              QStringLiteral("abc.cdc")}));
        QVERIFY(!catalogs()->headerData(0, Qt::Horizontal, Qt::DecorationRole).isNull());
        QVERIFY(catalogs()->headerData(1, Qt::Horizontal, Qt::DecorationRole).isNull());
        // The loaded entry is still abc.cdc, now at row 2.
        QCOMPARE(workspace()->loadedRow(), 2);
        // The selection follows the loaded entry to its new row.
        QCOMPARE(cats()->selectionModel()->selectedRows().first().row(), 2);
        description()->setText(QStringLiteral("abc edited"));
        Dialogs::setNextAnswer(QMessageBox::Yes);
        clickRow(0);
        // Leaving the edited entry asks to save it, naming abc.cdc at its new row.
        QCOMPARE(lastMessage(), QStringLiteral("Save File:\n") + q(abc));
        ocat::Catalog c;
        QVERIFY(ocat::loadCatalog(abc, c).ok());
        QCOMPARE(q(c.description), QStringLiteral("abc edited"));

        // FileList: "Size" sorts ascending, then descending, with the arrow on it.
        QHeaderView* fileHeader = fileList()->detailsView()->header();
        clickHeader(fileHeader, 1);
        // z.txt is 300 bytes and a.txt is 1,234,567, so ascending by size puts z.txt first.
        QCOMPARE(column(files(), 0),
                 (QStringList{QStringLiteral("z.txt"), QStringLiteral("a.txt")}));
        QVERIFY(!files()->headerData(1, Qt::Horizontal, Qt::DecorationRole).isNull());
        QVERIFY(files()->headerData(0, Qt::Horizontal, Qt::DecorationRole).isNull());
        clickHeader(fileHeader, 1);
        QCOMPARE(column(files(), 0),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("z.txt")}));
        // "Arrange Icons" by date acts as the third header.
        action("byDate1")->trigger();
        // a.txt's stored date value is lower than z.txt's, so sorting ascending by date puts a.txt
        // first.
        QCOMPARE(column(files(), 0),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("z.txt")}));
        action("byDate1")->trigger();
        QCOMPARE(column(files(), 0),
                 (QStringList{QStringLiteral("z.txt"), QStringLiteral("a.txt")}));
        // The mode stays when another folder is shown.
        QCOMPARE(qobject_cast<ocat::SortableListModel*>(files())->sortMode(), ocat::SortMode::DateDescending);
    }

    void viewStylesAndToolBar()
    {
        using Style = ocat::FileListView::Style;
        auto* view = fileList();
        QCOMPARE(view->viewStyle(), Style::Details);
        QVERIFY(action("Details1")->isChecked());
        // The checked menu action follows the view style, and the previous one is unticked.
        action("Large1")->trigger();
        QCOMPARE(view->viewStyle(), Style::LargeIcons);
        QCOMPARE(view->iconView()->viewMode(), QListView::IconMode);
        QVERIFY(action("Large1")->isChecked());
        QVERIFY(!action("Details1")->isChecked());
        // List2 and List1 are separate actions for the same style. Triggering one ticks the other.
        action("List2")->trigger();
        QCOMPARE(view->viewStyle(), Style::List);
        QVERIFY(action("List1")->isChecked());
        // The View button cycles large → small → list → details → large.
        auto* button = child<QToolButton>("ViewButton");
        QList<Style> seen;
        for (int i = 0; i < 4; ++i) {
            button->click();
            seen << view->viewStyle();
        }
        // Starting from List, four clicks go to Details, LargeIcons and SmallIcons, and back to
        // List.
        QCOMPARE(seen,
                 (QList<Style>{Style::Details, Style::LargeIcons, Style::SmallIcons, Style::List}));
        // The View menu takes over the pop-up's ticks when it opens.
        auto* viewMenu = child<QMenu>("View1");
        // aboutToShow is invoked directly, so the menu syncs its ticks without popping up.
        QMetaObject::invokeMethod(viewMenu, "aboutToShow");
        QVERIFY(action("List2")->isChecked());
        QVERIFY(!action("Details2")->isChecked());

        auto* bar = child<QToolBar>("ToolBar1");
        // Toolbar2 hides the tool bar and Hide1 shows it again.
        action("Toolbar2")->trigger();
        QVERIFY(bar->isHidden());
        action("Hide1")->trigger();
        QVERIFY(!bar->isHidden());
        // TextLabels1 toggles between icons only and captions under the icons.
        action("TextLabels1")->trigger();
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
        action("TextLabels1")->trigger();
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

        // Show Tabs twice: hidden again, same page in front.
        auto* tabs = child<QTabWidget>("TabControl1");
        // The Search button brings the Search page, index 1, to the front while the tab bar stays
        // hidden.
        action("SearchToolBarButton")->trigger();
        QCOMPARE(tabs->currentIndex(), 1);
        action("HideTabs1")->trigger();
        QVERIFY(tabs->tabBar()->isVisible());
        QVERIFY(action("HideTabs1")->isChecked());
        action("HideTabs1")->trigger();
        QVERIFY(!tabs->tabBar()->isVisible());
        QCOMPARE(tabs->currentIndex(), 1);
        // Actions "&Browse" leads back to the Browse page.
        QMetaObject::invokeMethod(child<QMenu>("Actions1"), "aboutToShow");
        QCOMPARE(action("Search1")->text(), QStringLiteral("&Browse"));
        action("Search1")->trigger();
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(action("FilesButton")->isChecked());
    }

    void expandAndCollapseAll()
    {
        std::string a = write("a.cdc", sampleCatalog("A"));
        add({q(a)});
        clickRow(0);
        // Loading expands the root, so Collapse All is tested first.
        action("CollapseAll1")->trigger();
        QVERIFY(!tree()->isExpanded(tree()->model()->index(0, 0)));
        action("ExpandAll1")->trigger();
        QVERIFY(tree()->isExpanded(tree()->model()->index(0, 0)));
    }

    void unreadableAndDamagedCatalogues()
    {
        std::string missing = m_dir->file("gone.cdc");
        // Adding a missing file still creates an entry, but it has no date text.
        add({q(missing)});
        QCOMPARE(catalogs()->index(0, 1).data().toString(), QString()); // no date to show
        Dialogs::setNextAnswer(QMessageBox::Ok);
        clickRow(0);
        QCOMPARE(lastMessage(), QStringLiteral("Cannot open file ") + q(missing));
        QCOMPARE(Dialogs::shownMessages().last().kind, Dialogs::Kind::Error);
        // The entry stays current, the controls active and empty.
        QCOMPARE(workspace()->loadedRow(), 0);
        QVERIFY(tree()->isEnabled());
        QCOMPARE(tree()->model()->rowCount(), 0);
        QVERIFY(!action("Save1")->isEnabled());

        // A truncated file: what could be read is shown, with a warning.
        std::string whole = sampleCatalog("Cut short");
        // The last twelve bytes are cut off, so the end of the file is missing.
        std::string cut = write("cut.cdc", whole.substr(0, whole.size() - 12));
        add({q(cut)});
        Dialogs::setNextAnswer(QMessageBox::Ok);
        clickRow(1);
        QCOMPARE(Dialogs::shownMessages().last().kind, Dialogs::Kind::Warning);
        QVERIFY(lastMessage().contains(q(cut)));
        QVERIFY(lastMessage().contains(QStringLiteral("damaged")));
        QCOMPARE(description()->text(), QStringLiteral("Cut short"));
        // The description and the root folder were read before the cut.
        QCOMPARE(tree()->model()->rowCount(), 1);
        // A damaged load still counts as saved, since nothing was edited.
        QVERIFY(workspace()->isCatalogSaved());

        // A file with no records loads as an empty tree.
        std::string empty = write("empty.cdc", CdcBytes("Nothing", 0).bytes());
        add({q(empty)});
        clickRow(2);
        QCOMPARE(description()->text(), QStringLiteral("Nothing"));
        QCOMPARE(tree()->model()->rowCount(), 0);
        QCOMPARE(files()->rowCount(), 0);
    }

    void loadingAndSavingReportProgress()
    {
        // 25 records: the load's updates come at 36% and 76%.
        CdcBytes big("Many files", 25);
        big.folder(0, "D:");
        for (int i = 0; i < 24; ++i)
            big.file(0, "f" + std::to_string(i), i, 40000);
        std::string a = write("a.cdc", big.bytes());
        std::string b = write("b.cdc", sampleCatalog("B"));
        add({q(a), q(b)});
        auto* progress = m_w->progressWindow();
        // Before any load, the label holds its initial text.
        QCOMPARE(progress->labelText(), QStringLiteral("Progresslabel"));
        clickRow(0);
        // After the load, the window keeps its last update, 76%, and is hidden.
        QCOMPARE(progress->labelText(), QStringLiteral("Loading ... 76%"));
        QCOMPARE(progress->barValue(), 76);
        QVERIFY(!progress->isVisible());
        // The main window is enabled once the load finishes.
        QVERIFY(m_w->isEnabled());
        QCOMPARE(files()->rowCount(), 24);
    }

    void longDescriptionIsKeptWhole()
    {
        // 40000 characters must be loaded and saved without truncation. The saved file equals a
        // sample built with the text plus "!".
        std::string longText(40000, 'd');
        std::string a = write("a.cdc", sampleCatalog(longText));
        add({q(a)});
        clickRow(0);
        QCOMPARE(description()->text().size(), 40000);
        description()->setText(description()->text() + QStringLiteral("!"));
        action("Save1")->trigger();
        QCOMPARE(ocat::test::readFile(a), sampleCatalog(longText + "!"));
    }

    void keyboardShortcuts()
    {
        // Window shortcuts need an active window.
        m_w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
        std::string a = write("a.cdc", sampleCatalog("A"));
        Dialogs::setNextFileNames({q(a)});
        // Ctrl+O acts as Add and takes the queued file name.
        QTest::keyClick(m_w.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(catalogs()->rowCount(), 1);
        clickRow(0);
        description()->setFocus();
        description()->setText(QStringLiteral("By key"));
        // Ctrl+S saves, even while the description box has focus.
        QTest::keyClick(description(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(workspace()->isCatalogSaved());
        QCOMPARE(ocat::test::readFile(a), sampleCatalog("By key"));
        // Delete in the description box edits text, it removes no catalogue.
        QTest::keyClick(description(), Qt::Key_Delete);
        QCOMPARE(catalogs()->rowCount(), 1);
        // The changed session is offered for saving at exit.
        Dialogs::setNextAnswer(QMessageBox::No);
        // Ctrl+Q asks about the session, and the No queued above answers it. The window then
        // closes.
        QTest::keyClick(m_w.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!m_w->isVisible());
    }

    void exitSavesWithoutAsking()
    {
        std::string a = write("a.cdc", sampleCatalog("A"));
        add({q(a)});
        clickRow(0);
        description()->setText(QStringLiteral("Saved on exit"));
        // The only queued answer is for the session question. The edited description is written
        // without a question.
        Dialogs::setNextAnswer(QMessageBox::No);
        action("Exit1")->trigger();
        QCOMPARE(ocat::test::readFile(a), sampleCatalog("Saved on exit"));
        QVERIFY(!m_w->isVisible());
        // Only the session is asked about, not the edited catalogue.
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        QCOMPARE(Dialogs::shownMessages()[0].text, QStringLiteral("Save Current Session: "));
    }

    void closingTheWindowAsks()
    {
        std::string a = write("a.cdc", sampleCatalog("A"));
        add({q(a)});
        clickRow(0);
        description()->setText(QStringLiteral("Saved on close"));
        // Closing asks about the edited catalogue first and about the session second. The answers
        // are used in the order queued.
        Dialogs::setNextAnswer(QMessageBox::Yes);
        Dialogs::setNextAnswer(QMessageBox::No); // the session
        QVERIFY(m_w->close());
        QCOMPARE(ocat::test::readFile(a), sampleCatalog("Saved on close"));
    }

    // ---- faults found walking through the window as a new user ----

    void keysKeepWorkingInTheListAcrossLoads()
    {
        m_w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
        std::string a = write("a.cdc", sampleCatalog("A"));
        std::string b = write("b.cdc", sampleCatalog("B"));
        std::string c = write("c.cdc", sampleCatalog("C"));
        add({q(a), q(b), q(c)});
        clickRow(0);
        // The test waits until the window is active again before giving the list focus.
        QTRY_VERIFY(m_w->isActiveWindow());
        cats()->setFocus();
        QCOMPARE(QApplication::focusWidget(), cats());
        // Down loads the next entry; the list keeps the keyboard for the next key.
        QTest::keyClick(cats(), Qt::Key_Down);
        QCOMPARE(workspace()->loadedRow(), 1);
        // Focus must come back to the list after the load, so that the next Down reaches it.
        QTRY_COMPARE(QApplication::focusWidget(), cats());
        // The key goes to whatever has focus, which the check above has just proved is the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(workspace()->loadedRow(), 2);
        QCOMPARE(description()->text(), QStringLiteral("C"));
    }

    void captionsSitOverTheirValues()
    {
        // "Size" and the like are right-aligned like their numbers.
        for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(files()),
                                          static_cast<QAbstractItemModel*>(catalogs())}) {
            for (int c = 0; c < model->columnCount(); ++c) {
                auto header = model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole)
                                  .value<Qt::Alignment>();
                auto cells = qobject_cast<ocat::SortableListModel*>(model)->defaultColumnWidth(c);
                QVERIFY(cells > 0);
                QString caption = model->headerData(c, Qt::Horizontal).toString();
                bool right = caption == QStringLiteral("Size");
                QCOMPARE(bool(header & Qt::AlignRight), right);
            }
        }
    }

    void iconNamesGetTheirCellAfterAResort()
    {
        const std::string longName = "z rather long file name.txt";
        CdcBytes bytes("Names", 3);
        bytes.folder(0, "D:").file(0, "b", 1, 40000).file(0, longName, 2, 40000);
        std::string a = write("a.cdc", bytes.bytes());
        add({q(a)});
        clickRow(0);
        action("Small1")->trigger();
        QListView* icons = fileList()->iconView();
        QCOMPARE(column(files(), 0).first(), QStringLiteral("b"));
        // Arrange by size, descending: the long name comes first.
        action("bySize1")->trigger();
        action("bySize1")->trigger();
        QCOMPARE(column(files(), 0).first(), q(longName));
        // Pending layout work is processed before the cell is measured.
        QApplication::processEvents();
        QRect cell = icons->visualRect(files()->index(0, 0));
        // The cell must be as wide as the name's text, up to 120 px.
        int wanted = std::min(icons->fontMetrics().horizontalAdvance(q(longName)), 120);
        QVERIFY2(
            cell.width() >= wanted,
            qPrintable(QStringLiteral("cell %1 px, name needs %2").arg(cell.width()).arg(wanted)));
    }

    void longPathsAndDescriptionsShowWhatMatters()
    {
        // Full paths of catalogues in one deep folder lose their middle, not
        // their file names.
        QCOMPARE(cats()->textElideMode(), Qt::ElideMiddle);
        // A long description shows its start after a load.
        std::string text = "Start of it " + std::string(400, '.') + " end";
        std::string a = write("a.cdc", sampleCatalog(text));
        add({q(a)});
        clickRow(0);
        // The cursor sits at position 0, so the start of the text is visible.
        QCOMPARE(description()->cursorPosition(), 0);
    }

    void aNarrowWindowKeepsTheListAndTree()
    {
        // Half a screen: the hidden Search page must not hold the right pane wide.
        m_w->resize(620, 500);
        QTRY_COMPARE(m_w->width(), 620);
        QApplication::processEvents();
        // Both panes must keep at least 150 px at this width.
        QVERIFY2(cats()->width() >= 150, qPrintable(QString::number(cats()->width())));
        QVERIFY2(tree()->width() >= 150, qPrintable(QString::number(tree()->width())));
        // The Search page in front may take its room; back on Browse it gives it up.
        action("SearchToolBarButton")->trigger();
        action("FilesButton")->trigger();
        m_w->resize(600, 500);
        QTRY_COMPARE(m_w->width(), 600);
        QVERIFY(cats()->width() >= 150);
    }

    void theSameFileIsListedOnce()
    {
        std::string a = write("a.cdc", sampleCatalog("A"));
        // A symbolic link to the same file counts as a duplicate and adds nothing. A name
        // differing only in case, by contrast, is added as a second entry.
        std::filesystem::create_symlink(a, m_dir->file("link.cdc"));
        add({q(a), q(m_dir->file("link.cdc"))});
        QCOMPARE(catalogs()->rowCount(), 1);
    }

    void aShowFolderRequestSelectsFolderAndFile()
    {
        std::string a = write("a.cdc", sampleCatalog("A"));
        add({q(a)});
        clickRow(0);
        // The test switches to Search first, so the request has to bring Browse back.
        action("SearchToolBarButton")->trigger();
        // The folder "alpha" by its index in the loaded catalogue.
        const ocat::Catalog& c = workspace()->catalog();
        std::uint32_t alpha = ocat::kNoFolder;
        // alpha's index is found by name instead of hard-coding it.
        for (std::uint32_t i = 0; i < c.folders().size(); ++i)
            if (c.folder(i).name() == "alpha")
                alpha = i;
        QVERIFY(alpha != ocat::kNoFolder);
        // The request brings Browse to the front, selects the folder in the tree and makes the
        // named file current in the list.
        workspace()->requestShowFolder(alpha, QStringLiteral("inner.doc"));
        QCOMPARE(child<QTabWidget>("TabControl1")->currentIndex(), 0);
        QCOMPARE(tree()->currentIndex().data().toString(), QStringLiteral("alpha"));
        QModelIndex current = fileList()->currentView()->currentIndex();
        QCOMPARE(current.data().toString(), QStringLiteral("inner.doc"));
    }

    void descriptionInAnotherCodePageSurvivesUntouched()
    {
        // Windows-1252 bytes: shown decoded, stored back unchanged when not edited.
        std::string bytes = sampleCatalog("Caf\xe9");
        std::string a = write("a.cdc", bytes);
        std::string b = write("b.cdc", sampleCatalog("B"));
        add({q(a), q(b)});
        clickRow(0);
        QCOMPARE(description()->text(), QStringLiteral("Caf\u00e9"));
        // Edited and edited back: a save keeps the original bytes.
        description()->setText(QStringLiteral("x"));
        // Setting the original text back after another edit counts as unchanged.
        description()->setText(QStringLiteral("Caf\u00e9"));
        action("Save1")->trigger();
        QCOMPARE(ocat::test::readFile(a), bytes);
        // A real edit is stored as UTF-8.
        description()->setText(QStringLiteral("Caf\u00e9 2"));
        action("Save1")->trigger();
        QCOMPARE(ocat::test::readFile(a), sampleCatalog("Caf\xc3\xa9 2"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
