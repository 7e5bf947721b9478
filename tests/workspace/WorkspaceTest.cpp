/*
 * Tests Workspace without a window: listing catalogue files, loading one entry at a time, editing
 * its description, and saving, closing or switching, with every question answered through the
 * Dialogs seam in test mode. init gives each test a fresh TempDir and Workspace. cleanup checks
 * that every box had a queued answer and that none was left over, so each test queues exactly the
 * answers its steps use. Helpers build small catalogues with CdcBytes, read a file's description
 * back, and ask whether a search would be answered from the name index.
 */
#include "workspace/Workspace.h"
#include "catalog/CatalogFile.h"
#include "search/index/IndexCache.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"
#include "widgets/Dialogs.h"
#include "workspace/CatalogListModel.h"

#include <QSignalSpy>
#include <QtTest>

#include <dirent.h>
#include <filesystem>

using ocat::Catalog;
using ocat::Dialogs;
using ocat::Workspace;
using ocat::test::CdcBytes;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string catalogBytes(std::string_view description)
{
    // One folder, one file and one more folder, the three records given to CdcBytes.
    CdcBytes b(description, 3);
    b.folder(0, "D:").file(0, "a.txt", 10, 40000).folder(1, "docs");
    return b.bytes();
}

std::string descriptionIn(const std::string& path)
{
    Catalog c;
    // A file that cannot be loaded yields "<unreadable>", which matches no description these tests
    // write.
    return ocat::loadCatalog(path, c).ok() ? c.description : std::string("<unreadable>");
}

// How a search of the catalogue would use its index: Answered when it is fresh.
ocat::IndexedSearchResult::Status indexStatus(const std::string& path)
{
    ocat::SearchOptions o;
    o.text = "a.txt";
    o.nameIndexFolder = ocat::nameIndexFolder();
    // IndexUse::Always makes the search go through the index; rows are discarded because only the
    // status matters.
    return ocat::searchWithNameIndex({path, "c"}, 0, o, [](const ocat::SearchRow&) {},
                                     ocat::IndexUse::Always)
        .status;
}

// Names in the cache folder that start with prefix.
int cacheFilesStartingWith(const std::string& prefix)
{
    int n = 0;
    if (DIR* d = ::opendir(ocat::nameIndexFolder().c_str())) {
        while (const dirent* e = ::readdir(d))
            n += std::string_view(e->d_name).starts_with(prefix);
        ::closedir(d);
    }
    return n;
}

} // namespace

// The workspace on its own, no window: the dialog seam answers its questions.
class WorkspaceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ocat::test::TempDir> m_dir;
    // Held by pointer so init can make a fresh one and cleanup can destroy it before the folder it
    // uses; one test also destroys it early.
    std::unique_ptr<Workspace> m_ws;

    std::string write(const char* name, std::string_view description)
    {
        return m_dir->write(name, catalogBytes(description));
    }

private slots:
    void initTestCase() { Dialogs::setTestMode(true); }
    void init()
    {
        // Test mode stays on from initTestCase; reset only drops the previous test's records and
        // answers.
        Dialogs::reset();
        m_dir = std::make_unique<ocat::test::TempDir>();
        m_ws = std::make_unique<Workspace>();
    }
    void cleanup()
    {
        // Every box shown must have taken a queued answer, and no queued answer may be left over.
        QCOMPARE(Dialogs::unansweredCount(), 0);
        QCOMPARE(Dialogs::pendingAnswers(), 0);
        // The workspace goes before the folder that holds its files.
        m_ws.reset();
        m_dir.reset();
    }

    void addSkipsTheSameFileHoweverItIsNamed()
    {
        std::string a = write("a.cdc", "A");
        std::string b = write("b.cdc", "B");
        std::filesystem::create_symlink(a, m_dir->file("link.cdc"));
        QSignalSpy listed(m_ws.get(), &Workspace::listChanged);
        // addFiles returns only the paths it actually added.
        QCOMPARE(m_ws->addFiles({q(a)}), QStringList{q(a)});
        QVERIFY(!m_ws->isSessionSaved());
        // Exact path, a link to it, and the folder spelled another way all
        // name the file already listed; b is new.
        QStringList again{q(a), q(m_dir->file("link.cdc")), q(m_dir->path() + "/./a.cdc"), q(b)};
        QCOMPARE(m_ws->addFiles(again), QStringList{q(b)});
        QCOMPARE(m_ws->catalogPaths(), (QStringList{q(a), q(b)}));
        // One listChanged for each of the two calls that added a path.
        QCOMPARE(listed.count(), 2);
        // A path that does not exist is listed by its text.
        std::string gone = m_dir->file("gone.cdc");
        // The same missing path given twice is listed once, compared by its text.
        QCOMPARE(m_ws->addFiles({q(gone), q(gone)}), QStringList{q(gone)});
        QCOMPARE(m_ws->catalogCount(), 3);
    }

    void loadEntryShowsTheCatalogue()
    {
        std::string a = write("a.cdc", "First");
        m_ws->addFiles({q(a)});
        QSignalSpy about(m_ws.get(), &Workspace::loadedCatalogAboutToChange);
        QSignalSpy changed(m_ws.get(), &Workspace::loadedCatalogChanged);
        QVERIFY(m_ws->loadEntry(0));
        // Loading emits the about-to-change and the changed signal once each.
        QCOMPARE(about.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_ws->loadedRow(), 0);
        QCOMPARE(m_ws->loadedPath(), q(a));
        QCOMPARE(m_ws->descriptionText(), QStringLiteral("First"));
        QCOMPARE(m_ws->catalog().countFiles(), 1u);
        QVERIFY(m_ws->isCatalogSaved());
        QVERIFY(!m_ws->isSaveAvailable());
        // The loaded entry again: nothing reloads.
        QVERIFY(m_ws->loadEntry(0));
        QCOMPARE(changed.count(), 1);
        // Row 5 lies past the one listed entry, so it is refused.
        QVERIFY(!m_ws->loadEntry(5));
    }

    void unreadableEntryStaysCurrentAndEmpty()
    {
        std::string gone = m_dir->file("gone.cdc");
        m_ws->addFiles({q(gone)});
        Dialogs::setNextAnswer(QMessageBox::Ok);
        // The load fails with an error box naming the path; the entry still becomes the loaded
        // row, with an empty catalogue.
        QVERIFY(!m_ws->loadEntry(0));
        QCOMPARE(Dialogs::shownMessages().last().text,
                 QStringLiteral("Cannot open file ") + q(gone));
        QCOMPARE(m_ws->loadedRow(), 0);
        QVERIFY(m_ws->catalog().empty());
        QCOMPARE(m_ws->catalogCount(), 1);
    }

    void damagedEntryShowsWhatWasRead()
    {
        std::string whole = catalogBytes("Cut");
        // Dropping the last 6 bytes damages the file; loadEntry still succeeds, shows a warning,
        // and keeps what was read, here including the one file.
        std::string cut = m_dir->write("cut.cdc", whole.substr(0, whole.size() - 6));
        m_ws->addFiles({q(cut)});
        Dialogs::setNextAnswer(QMessageBox::Ok);
        QVERIFY(m_ws->loadEntry(0));
        QCOMPARE(Dialogs::shownMessages().last().kind, Dialogs::Kind::Warning);
        QVERIFY(Dialogs::shownMessages().last().text.endsWith(
            QStringLiteral("\nWhat could be read is shown.")));
        QCOMPARE(m_ws->catalog().countFiles(), 1u);
    }

    void switchingWithAnEditAsks_data()
    {
        QTest::addColumn<bool>("saveIt");
        QTest::newRow("Yes writes the edited catalogue") << true;
        QTest::newRow("No drops the edit") << false;
    }
    void switchingWithAnEditAsks()
    {
        QFETCH(bool, saveIt);
        std::string a = write("a.cdc", "A");
        std::string b = write("b.cdc", "B");
        m_ws->addFiles({q(a), q(b)});
        QVERIFY(m_ws->loadEntry(0));
        QSignalSpy flags(m_ws.get(), &Workspace::flagsChanged);
        m_ws->setDescriptionText(QStringLiteral("A edited"));
        // The first edit emits flagsChanged once and makes Save available.
        QCOMPARE(flags.count(), 1);
        QVERIFY(!m_ws->isCatalogSaved());
        QVERIFY(m_ws->isSaveAvailable());

        // The one queued answer goes to the "Save File" question: Yes writes a's edit before b is
        // loaded, and No drops it.
        Dialogs::setNextAnswer(saveIt ? QMessageBox::Yes : QMessageBox::No);
        QVERIFY(m_ws->loadEntry(1));
        QCOMPARE(Dialogs::shownMessages().last().text, QStringLiteral("Save File:\n") + q(a));
        QCOMPARE(m_ws->loadedRow(), 1);
        QCOMPARE(m_ws->descriptionText(), QStringLiteral("B"));
        QVERIFY(m_ws->isCatalogSaved());
        // descriptionIn reads the file from disk, so it shows whether the edit was written.
        QCOMPARE(descriptionIn(a), saveIt ? std::string("A edited") : std::string("A"));
    }

    void aFailedSaveKeepsTheEdit()
    {
        std::string a = write("a.cdc", "A");
        std::string b = write("b.cdc", "B");
        m_ws->addFiles({q(a), q(b)});
        QVERIFY(m_ws->loadEntry(0));
        m_ws->setDescriptionText(QStringLiteral("A edited"));
        std::filesystem::remove(a);

        Dialogs::setNextAnswer(QMessageBox::Ok);
        // With a.cdc deleted, save() fails; the queued Ok answers its error box and the edit stays
        // unsaved.
        QVERIFY(!m_ws->save());
        QVERIFY(!m_ws->isCatalogSaved());

        // Saving the whole catalogue into a folder that does not exist fails
        // too: the switch is refused and the edit stays loaded.
        std::filesystem::create_directory(m_dir->file("sub"));
        std::string inSub = write("sub/c.cdc", "C");
        m_ws->addFiles({q(inSub)});
        // c.cdc stays listed but its folder is gone, so saveAs there fails and a stays loaded.
        std::filesystem::remove_all(m_dir->file("sub"));
        Dialogs::setNextAnswer(QMessageBox::Ok);
        QVERIFY(!m_ws->saveAs(q(m_dir->file("sub/c.cdc"))));
        QCOMPARE(m_ws->loadedPath(), q(a));

        Dialogs::setNextAnswer(QMessageBox::Yes);
        Dialogs::setNextAnswer(QMessageBox::Ok);
        // A folder now sits at a.cdc's path, so writing there fails: Yes answers the save
        // question, Ok answers the error box, and the switch to row 1 is refused.
        QVERIFY(std::filesystem::create_directory(m_dir->file("a.cdc")));
        QVERIFY(!m_ws->loadEntry(1));
        QCOMPARE(m_ws->loadedRow(), 0);
        QCOMPARE(m_ws->descriptionText(), QStringLiteral("A edited"));
        QVERIFY(!m_ws->isCatalogSaved());

        // Close with a failing save keeps it loaded, too.
        Dialogs::setNextAnswer(QMessageBox::Yes);
        Dialogs::setNextAnswer(QMessageBox::Ok);
        // The same two answers for closing: the failed save keeps the catalogue loaded.
        QVERIFY(!m_ws->closeCatalog());
        QCOMPARE(m_ws->loadedRow(), 0);
        // No drops it.
        Dialogs::setNextAnswer(QMessageBox::No);
        QVERIFY(m_ws->closeCatalog());
        // -1 means no entry is loaded.
        QCOMPARE(m_ws->loadedRow(), -1);
        QVERIFY(m_ws->isCatalogSaved());
    }

    void saveAndSaveAs()
    {
        std::string a = write("a.cdc", "A");
        m_ws->addFiles({q(a)});
        QVERIFY(m_ws->loadEntry(0));
        m_ws->setDescriptionText(QStringLiteral("Saved"));
        // save() writes to the loaded entry's own path.
        QVERIFY(m_ws->save());
        QCOMPARE(descriptionIn(a), std::string("Saved"));
        QVERIFY(!m_ws->isSaveAvailable());

        m_ws->setDescriptionText(QStringLiteral("Copied"));
        std::string copy = m_dir->file("copy.cdc");
        QSignalSpy listed(m_ws.get(), &Workspace::listChanged);
        // saveAs adds the new path to the list (one listChanged) and makes it the loaded entry,
        // while a keeps its earlier "Saved".
        QVERIFY(m_ws->saveAs(q(copy)));
        QCOMPARE(listed.count(), 1);
        QCOMPARE(m_ws->loadedPath(), q(copy));
        QCOMPARE(descriptionIn(copy), std::string("Copied"));
        QCOMPARE(descriptionIn(a), std::string("Saved"));
        QVERIFY(m_ws->isCatalogSaved());
    }

    // A save refreshes the catalogue's index off the GUI thread (save()
    // returns before it is built); the next search answers from it.
    void saveRefreshesTheIndexInTheBackground()
    {
        using Status = ocat::IndexedSearchResult::Status;
        std::string a = write("a.cdc", "A");
        m_ws->addFiles({q(a)});
        QVERIFY(m_ws->loadEntry(0));
        // Before any save the index is not fresh, so a search reports Rebuild.
        QCOMPARE(indexStatus(a), Status::Rebuild);
        m_ws->setDescriptionText(QStringLiteral("Saved"));
        QVERIFY(m_ws->save());
        // The refresh ends after save() has returned, so the check is retried until the search is
        // answered from the index.
        QTRY_COMPARE(indexStatus(a), Status::Answered);
    }

    // Quitting right after a save of a large catalogue stops its refresh:
    // the index is then either fresh or absent, never half written, and no
    // temporary file is left behind.
    void quittingDuringARefreshLeavesNoBrokenIndex()
    {
        using Status = ocat::IndexedSearchResult::Status;
        // One folder and 60000 files, the 60001 records given to CdcBytes.
        CdcBytes bytes("big", 60001);
        bytes.folder(0, "D:");
        for (int i = 0; i < 60000; ++i)
            bytes.file(1, "file" + std::to_string(i) + ".txt", i, 40000);
        std::string big = m_dir->write("big.cdc", bytes.bytes());
        m_ws->addFiles({q(big)});
        QVERIFY(m_ws->loadEntry(0));
        m_ws->setDescriptionText(QStringLiteral("Saved"));
        QVERIFY(m_ws->save());
        // Destroying the workspace right after the save is what has to stop the refresh.
        m_ws.reset();
        const Status status = indexStatus(big);
        QVERIFY(status == Status::Answered || status == Status::Rebuild);
        const std::string index = ocat::nameIndexPathFor(big, ocat::nameIndexFolder());
        const std::string name = index.substr(index.rfind('/') + 1);
        // The check looks for any name in the cache folder made of a dot followed by the index's
        // file name; none may be left.
        QCOMPARE(cacheFilesStartingWith("." + name), 0);
        m_ws = std::make_unique<Workspace>();
    }

    void removeAndRemoveAll()
    {
        std::string a = write("a.cdc", "A");
        std::string b = write("b.cdc", "B");
        std::string c = write("c.cdc", "C");
        m_ws->addFiles({q(a), q(b), q(c)});
        // Marked saved so the check below shows that removing an entry unmarks the session.
        m_ws->setSessionSaved(true);
        QVERIFY(m_ws->loadEntry(1));
        m_ws->setDescriptionText(QStringLiteral("B edited"));
        // Removing asks for the loaded, edited catalogue first.
        Dialogs::setNextAnswer(QMessageBox::Yes);
        // Removing the loaded, edited entry asks first; Yes writes "B edited" before the entry
        // goes.
        QVERIFY(m_ws->removeCatalog(1));
        QCOMPARE(descriptionIn(b), std::string("B edited"));
        QCOMPARE(m_ws->catalogPaths(), (QStringList{q(a), q(c)}));
        QCOMPARE(m_ws->loadedRow(), -1);
        QVERIFY(!m_ws->isSessionSaved());
        // Row -1 is refused.
        QVERIFY(!m_ws->removeCatalog(-1));

        // With b removed, c is now row 1.
        QVERIFY(m_ws->loadEntry(1));
        m_ws->setDescriptionText(QStringLiteral("C edited"));
        Dialogs::setNextAnswer(QMessageBox::No);
        // No drops C's edit, and every entry is removed.
        QVERIFY(m_ws->removeAllCatalogs());
        QCOMPARE(m_ws->catalogCount(), 0);
        QCOMPARE(m_ws->loadedRow(), -1);
        QCOMPARE(descriptionIn(c), std::string("C"));
    }

    void takeOverAScannedCatalogue()
    {
        std::string old = write("new.cdc", "older file of that name");
        std::string other = write("other.cdc", "Other");
        m_ws->addFiles({q(other), q(old)});
        m_ws->setSessionSaved(true);
        Catalog scanned;
        // kNoFolder makes a root folder; the returned index is the parent of the file added next.
        std::uint32_t root = scanned.addFolder(ocat::kNoFolder, "/media/disc");
        scanned.addFile(root, 5, 40000, "x.txt");
        scanned.description = "Scanned";

        // The scan is written over old's path and takes its list entry in place, at row 1, rather
        // than being appended.
        QVERIFY(m_ws->takeOverScan(std::move(scanned), QStringLiteral("Scanned"), q(old)));
        // Listed once under its path (the old entry replaced), loaded, written.
        QCOMPARE(m_ws->catalogPaths(), (QStringList{q(other), q(old)}));
        QCOMPARE(m_ws->loadedRow(), 1);
        QVERIFY(m_ws->isCatalogSaved());
        QVERIFY(!m_ws->isSessionSaved());
        // After the write, row 1 has a modified time to show.
        QVERIFY(!m_ws->catalogList()->modifiedTextAt(1).empty());
        Catalog written;
        QVERIFY(ocat::loadCatalog(old, written).ok());
        QCOMPARE(written.description, std::string("Scanned"));
        QCOMPARE(written.countFiles(), 1u);
        QCOMPARE(m_ws->catalog().countFiles(), 1u);

        // A write that fails leaves it listed and loaded, unsaved.
        Catalog another;
        another.addFolder(ocat::kNoFolder, "/media/disc2");
        Dialogs::setNextAnswer(QMessageBox::Ok);
        QString nowhere = q(m_dir->file("missing/n.cdc"));
        // The folder is missing, so the write fails and Ok answers the error box; the path is
        // still listed and loaded, unsaved, with the scan's one folder.
        QVERIFY(!m_ws->takeOverScan(std::move(another), QStringLiteral("Two"), nowhere));
        QCOMPARE(m_ws->loadedPath(), nowhere);
        QVERIFY(!m_ws->isCatalogSaved());
        QCOMPARE(m_ws->catalog().folders().size(), std::size_t(1));
    }

    void showFolderRequestsNeedALoadedFolder()
    {
        std::string a = write("a.cdc", "A");
        m_ws->addFiles({q(a)});
        QSignalSpy requests(m_ws.get(), &Workspace::showFolderRequested);
        m_ws->requestShowFolder(0, QStringLiteral("a.txt"));
        // With nothing loaded, the request is dropped.
        QCOMPARE(requests.count(), 0); // nothing loaded
        QVERIFY(m_ws->loadEntry(0));
        m_ws->requestShowFolder(1, QStringLiteral("x"));
        m_ws->requestShowFolder(7);
        // Of the two requests after loading, only folder 1 is emitted; index 7 is dropped.
        QCOMPARE(requests.count(), 1);
        // The signal carries the folder index and then the name.
        QCOMPARE(requests.first().at(0).value<std::uint32_t>(), 1u);
        QCOMPARE(requests.first().at(1).toString(), QStringLiteral("x"));
    }
};

QTEST_MAIN(WorkspaceTest)
#include "WorkspaceTest.moc"
