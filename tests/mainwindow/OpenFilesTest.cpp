/*
 * Checks how command-line arguments and dropped URLs are sorted into catalogues, a session and
 * missing names, and how the main window opens them. initTestCase writes two catalogue fixtures
 * (one in a subfolder, with an upper-case extension) and an empty session file into a temporary
 * directory that every test resolves its paths against. Dialogs is put in test mode once and reset
 * before each test, so shownMessages holds only that test's messages.
 */
#include "mainwindow/OpenFiles.h"
#include "workspace/CatalogListModel.h"
#include "workspace/Workspace.h"
#include "mainwindow/MainWindow.h"
#include "support/CatalogBuilder.h"
#include "widgets/Dialogs.h"

#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using ocat::Dialogs;
using ocat::MainWindow;

namespace {

// Writes a catalogue holding one root folder and one file, with `description` as its description
// text, and returns the full path written.
QString writeCatalog(const QDir& dir, const QString& name, std::string_view description)
{
    // The 2 is the record count the header declares; it must match the folder and file added next.
    ocat::test::CdcBytes cdc(description, 2);
    cdc.folder(0, "/media/disc").file(0, "readme.txt", 12, 45000.5);
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture");
    f.write(cdc.bytes().data(), static_cast<qint64>(cdc.bytes().size()));
    return f.fileName();
}

} // namespace

class OpenFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        Dialogs::setTestMode(true);
        // QFile does not create folders, so sub must exist before sub/B.CDC is written.
        QDir(m_dir.path()).mkdir(QStringLiteral("sub"));
        writeCatalog(QDir(m_dir.path()), QStringLiteral("a.cdc"), "first");
        writeCatalog(QDir(m_dir.path()), QStringLiteral("sub/B.CDC"), "second");
        // The session file only needs to exist; opening it for writing creates it empty.
        QFile session(m_dir.filePath(QStringLiteral("set.OCS")));
        QVERIFY(session.open(QIODevice::WriteOnly));
    }
    void init() { Dialogs::reset(); }

    void sortingArguments()
    {
        QDir here(m_dir.path());
        // Relative names resolve against `here`. The extension is matched without regard to case
        // (B.CDC, set.OCS), and set.OCS, given twice, still yields one session.
        auto files = ocat::sortFilesToOpen(
            {QStringLiteral("sub/B.CDC"), QStringLiteral("nothing.cdc"), QStringLiteral("set.OCS"),
             m_dir.filePath(QStringLiteral("a.cdc")), QStringLiteral("set.OCS"),
             QStringLiteral("sub")},
            here);
        // Catalogues keep the order they were given in, as full paths.
        QCOMPARE(files.catalogs, (QStringList{m_dir.filePath(QStringLiteral("sub/B.CDC")),
                                              m_dir.filePath(QStringLiteral("a.cdc"))}));
        QCOMPARE(files.session, m_dir.filePath(QStringLiteral("set.OCS")));
        // A folder is no file to open either.
        QCOMPARE(files.missing,
                 (QStringList{QStringLiteral("nothing.cdc"), QStringLiteral("sub")}));
    }

    void onlyLocalCatalogueFilesAreDropped()
    {
        const QList<QUrl> urls = {QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("a.cdc"))),
                                  QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("set.OCS"))),
                                  QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("sub"))),
                                  QUrl(QStringLiteral("https://orvane.example.org/x.cdc")),
                                  QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("sub/B.CDC")))};
        // Only local files with a catalogue extension pass; the session file, the folder and the
        // remote URL are all dropped.
        QCOMPARE(ocat::droppedCatalogs(urls),
                 (QStringList{m_dir.filePath(QStringLiteral("a.cdc")),
                              m_dir.filePath(QStringLiteral("sub/B.CDC"))}));
    }

    // As Add: every catalogue listed once; the first one given is loaded;
    // a file that is not there is reported and the others still open.
    void commandLineCataloguesAreAddedAndTheFirstLoaded()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ocat::FilesToOpen files;
        files.catalogs = {m_dir.filePath(QStringLiteral("sub/B.CDC")),
                          m_dir.filePath(QStringLiteral("a.cdc")),
                          m_dir.filePath(QStringLiteral("sub/B.CDC"))};
        files.missing = {QStringLiteral("gone.cdc")};
        // Queues the answer for the single message that gone.cdc brings.
        Dialogs::setNextAnswer(QMessageBox::Ok);
        w.openFiles(files);
        // B.CDC is named twice but listed once, so two rows.
        QCOMPARE(w.workspace()->catalogList()->rowCount(), 2);
        QCOMPARE(w.workspace()->catalogList()->rowOfPath(
                     m_dir.filePath(QStringLiteral("sub/B.CDC")).toStdString()),
                 w.workspace()->loadedRow());
        // The description "second" shows that B.CDC, the first one given, is the one loaded.
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("Descriptionedit"))->text(),
                 QStringLiteral("second"));
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        QCOMPARE(Dialogs::shownMessages().first().text,
                 QStringLiteral("Cannot open file gone.cdc"));
    }

    void droppedCataloguesAreAdded()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Drag events go to the tree view's viewport, the widget that receives them.
        QWidget* list = w.findChild<QTreeView*>(QStringLiteral("CatsView"))->viewport();
        QMimeData catalogs, other;
        catalogs.setUrls({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("a.cdc"))),
                          QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("set.OCS")))});
        other.setUrls({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("set.OCS")))});
        const QPoint at = list->rect().center();

        // A drag holding only a session file is refused.
        QDragEnterEvent refused(at, Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &refused);
        QVERIFY(!refused.isAccepted());

        // The mixed drag is accepted because it holds at least one catalogue.
        QDragEnterEvent enter(at, Qt::CopyAction, &catalogs, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &catalogs, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &drop);
        QVERIFY(drop.isAccepted());
        // Only a.cdc is added; the session file in the same drop is ignored.
        QCOMPARE(w.workspace()->catalogList()->rowCount(), 1);
        QCOMPARE(w.workspace()->loadedRow(), -1); // added, not loaded, as Add does
        QVERIFY(Dialogs::shownMessages().isEmpty());
    }
};

QTEST_MAIN(OpenFilesTest)
#include "OpenFilesTest.moc"
