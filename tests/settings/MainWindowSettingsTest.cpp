/*
 * Drives a real MainWindow against a settings file in a fresh temporary folder. It checks that
 * what one window writes on close the next one reads back, that a mistyped value raises one error
 * while the other keys still apply, and how saving, reopening and closing a session behave. Every
 * window comes from makeWindow, so windows within a test share one settings path. init and cleanup
 * bracket the scripted Dialogs, so an unanswered question or an unused canned answer fails the
 * test. Widgets are found by object name through child, which stops the run rather than return
 * null.
 */
#include "mainwindow/FileListView.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/OpenFiles.h"
#include "settings/ui/WindowSettings.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"
#include "widgets/Dialogs.h"
#include "workspace/CatalogListModel.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <fstream>
#include <memory>

using namespace ocat;

// The main window with its settings and session commands: what a restart
// brings back, and the session's captions and questions.
class MainWindowSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstRunThenRestartRestoresEveryValue();
    void wrongTypeIsReportedAndTheRestApplied();
    void sessionCaptionsAndTheCloseQuestion();
    void sessionFromTheCommandLine();

private:
    std::unique_ptr<MainWindow> makeWindow();
    template <class T> T* child(const char* name)
    {
        // findChild searches recursively below the window, so a name must be unique anywhere under
        // it.
        T* c = m_w->findChild<T*>(QString::fromLatin1(name));
        // qFatal ends the process, so no later line runs on a null pointer.
        if (!c)
            qFatal("no child %s", name);
        return c;
    }
    QAction* action(const char* name) { return child<QAction>(name); }

    // Reset after m_w in cleanup, so the folder outlives the window whose store points into it.
    std::unique_ptr<test::TempDir> m_dir;
    QString m_settingsFile;
    // Kept across a test, so assigning a second window plays the part of a restart.
    std::unique_ptr<MainWindow> m_w;
};

void MainWindowSettingsTest::init()
{
    Dialogs::reset();
    Dialogs::setTestMode(true);
    m_dir = std::make_unique<test::TempDir>();
    // In the first test nothing has written this file yet, so the first window starts from its
    // built-in layout.
    m_settingsFile = QString::fromStdString(m_dir->file("OCAT.conf"));
}

void MainWindowSettingsTest::cleanup()
{
    // The window is destroyed before the checks, so the counts cover its whole life.
    m_w.reset();
    QCOMPARE(Dialogs::unansweredCount(), 0);
    QCOMPARE(Dialogs::pendingAnswers(), 0);
    m_dir.reset();
}

std::unique_ptr<MainWindow> MainWindowSettingsTest::makeWindow()
{
    auto w = std::make_unique<MainWindow>();
    // Each window gets a new store on the same file; that is all a restart amounts to here.
    w->setSettingsStore(std::make_unique<SettingsStore>(m_settingsFile));
    return w;
}

void MainWindowSettingsTest::firstRunThenRestartRestoresEveryValue()
{
    m_w = makeWindow();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    // First run: the form's own layout.
    QCOMPARE(m_w->size(), QSize(898, 621));
    QCOMPARE(m_w->fileListStyle(), FileListView::Style::Details);
    QCOMPARE(child<QTabWidget>("TabControl1")->currentIndex(), 0);
    // Tabs start hidden; after HideTabs1 is triggered, the restarted window shows them and the
    // action reads checked.
    QVERIFY(!child<QTabWidget>("TabControl1")->tabBar()->isVisible());
    QVERIFY(child<QCheckBox>("IncludeSubFoldersCheck")->isChecked());
    QCOMPARE(child<QComboBox>("SearchNameCombo")->count(), 0);

    // Change every value, then close.
    action("HideTabs1")->trigger();
    // The file then holds Browse=false, and the restarted window opens on tab index 1.
    action("Search1")->trigger();
    // Stored as Filenames=false; after restart the action is captioned "&Catalog Filenames" and
    // the catalogue list shows full paths.
    action("FullCatalogPath1")->trigger();
    action("SmallIcons1")->trigger();
    // Toolbar2 hides ToolBar1 (Toolbar=false) and TextLabels1 makes it icon-only
    // (Textlabels=false).
    action("Toolbar2")->trigger();
    action("TextLabels1")->trigger();
    m_w->resize(1000, 700);
    auto* splitter = child<QSplitter>("Splitter1");
    // The splitter may adjust the requested sizes to fit, so the restart compares against what it
    // reports rather than 210, 250, 520.
    splitter->setSizes({210, 250, 520});
    const QList<int> panes = splitter->sizes();
    // One column in each of three views, each checked again after restart.
    child<QTreeView>("CatsView")->setColumnWidth(1, 77);
    m_w->findChild<FileListView*>(QStringLiteral("FileList"))->detailsView()->setColumnWidth(2, 99);
    child<QTreeView>("ResultsList")->setColumnWidth(4, 55);
    // Turning on AllfilesCheck is also why IncludeSubFoldersCheck comes back disabled.
    child<QCheckBox>("AllfilesCheck")->click();
    child<QCheckBox>("CaseSensitiveCheck")->click();
    child<QCheckBox>("FoldersOnlyCheck")->click();
    // Items are stored by index from 0, so "three" is saved under Search String2, with the space
    // written as %20.
    child<QComboBox>("SearchNameCombo")->addItems({QStringLiteral("one"), QStringLiteral("two"),
                                                   QStringLiteral("three")});
    m_w->setLastFolder(QStringLiteral("/discs"));
    m_w->setLastNewCatalogFolder(QStringLiteral("/new discs"));
    // No session is open, so closing asks nothing and returns true.
    QVERIFY(m_w->close());
    const std::string stored = test::readFile(m_settingsFile.toStdString());
    // Only fragments are searched, so key order and other keys in the file do not matter.
    for (const char* line : {"Tabs=true", "Browse=false", "Filenames=false", "View=small",
                             "Toolbar=false", "Textlabels=false", "ww=1000", "wh=700",
                             "Allfiles=true", "Search%20String2=three", "Initdir=/discs"})
        QVERIFY2(stored.find(line) != std::string::npos, line);

    // The next start brings it all back.
    m_w = makeWindow();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    QVERIFY(child<QTabWidget>("TabControl1")->tabBar()->isVisible());
    QVERIFY(action("HideTabs1")->isChecked());
    QCOMPARE(child<QTabWidget>("TabControl1")->currentIndex(), 1);
    QCOMPARE(action("FullCatalogPath1")->text(), QStringLiteral("&Catalog Filenames"));
    QVERIFY(m_w->workspace()->catalogList()->showFullPaths());
    QCOMPARE(m_w->fileListStyle(), FileListView::Style::SmallIcons);
    QVERIFY(child<QToolBar>("ToolBar1")->isHidden());
    QCOMPARE(child<QToolBar>("ToolBar1")->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(m_w->size(), QSize(1000, 700));
    QCOMPARE(child<QSplitter>("Splitter1")->sizes(), panes);
    QCOMPARE(child<QTreeView>("CatsView")->columnWidth(1), 77);
    QCOMPARE(m_w->findChild<FileListView*>(QStringLiteral("FileList"))->detailsView()->columnWidth(2),
             99);
    QCOMPARE(child<QTreeView>("ResultsList")->columnWidth(4), 55);
    QVERIFY(child<QCheckBox>("AllfilesCheck")->isChecked());
    QVERIFY(child<QCheckBox>("CaseSensitiveCheck")->isChecked());
    QVERIFY(child<QCheckBox>("FoldersOnlyCheck")->isChecked());
    // "All catalogs" greys what only applies to the loaded catalogue.
    QVERIFY(child<QCheckBox>("IncludeSubFoldersCheck")->isChecked());
    QVERIFY(!child<QCheckBox>("IncludeSubFoldersCheck")->isEnabled());
    auto* names = child<QComboBox>("SearchNameCombo");
    QCOMPARE(names->count(), 3);
    QCOMPARE(names->itemText(0), QStringLiteral("one"));
    QCOMPARE(names->itemText(2), QStringLiteral("three"));
    // The list comes back, but no entry is put into the edit text.
    QCOMPARE(names->currentText(), QString());
    QCOMPARE(m_w->lastFolder(), QStringLiteral("/discs"));
    QCOMPARE(m_w->lastNewCatalogFolder(), QStringLiteral("/new discs"));
}

void MainWindowSettingsTest::wrongTypeIsReportedAndTheRestApplied()
{
    // ww holds text where a number is expected, while Tabs and View are valid and must still take
    // effect.
    std::ofstream(m_settingsFile.toStdString())
        << "[Settings]\nww=wide\nTabs=true\nView=list\n";
    m_w = makeWindow();
    // The error appears during show, so its answer has to be queued first.
    Dialogs::setNextAnswer(QMessageBox::Ok);
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    QCOMPARE(Dialogs::shownMessages().size(), 1);
    QCOMPARE(Dialogs::shownMessages()[0].kind, Dialogs::Kind::Error);
    QCOMPARE(Dialogs::shownMessages()[0].text, QStringLiteral("Invalid data type for 'ww'"));
    // The bad ww is skipped, so the width stays at the first-run 898.
    QCOMPARE(m_w->width(), 898);
    QVERIFY(child<QTabWidget>("TabControl1")->tabBar()->isVisible());
    QCOMPARE(m_w->fileListStyle(), FileListView::Style::List);
}

void MainWindowSettingsTest::sessionCaptionsAndTheCloseQuestion()
{
    m_w = makeWindow();
    m_w->show();
    QCOMPARE(m_w->windowTitle(), QStringLiteral("orvane Catalog"));
    // Two minimal one-folder catalogues, but only a is in the list when the session is saved.
    const QString a = QString::fromStdString(
        m_dir->write("a.cdc", test::CdcBytes("", 1).folder(0, "/a").bytes()));
    const QString b = QString::fromStdString(
        m_dir->write("b.cdc", test::CdcBytes("", 1).folder(0, "/b").bytes()));
    m_w->workspace()->addFiles({a});

    const QString session = QString::fromStdString(m_dir->file("set.ocs"));
    // Queued as the path the save dialog returns.
    Dialogs::setNextFileName(session);
    action("SaveSessionAs1")->trigger();
    QCOMPARE(m_w->windowTitle(), QStringLiteral("orvane Catalogue: set.ocs"));

    // Unchanged: New Session asks nothing.
    action("NewSession1")->trigger();
    QCOMPARE(m_w->windowTitle(), QStringLiteral("orvane Catalogue"));
    QCOMPARE(m_w->workspace()->catalogCount(), 0);
    // The list matched the saved session, so no message box appeared.
    QVERIFY(Dialogs::shownMessages().isEmpty());

    Dialogs::setNextFileName(session);
    action("OpenSession1")->trigger();
    QCOMPARE(m_w->windowTitle(), QStringLiteral("orvane Catalogue: set.ocs"));
    QCOMPARE(m_w->workspace()->catalogPaths(), QStringList{a});
    // Opening a session moves lastFolder to the folder that holds it.
    QCOMPARE(m_w->lastFolder(), QString::fromStdString(m_dir->path()));

    // Changed: closing asks; Cancel keeps the window and the list.
    m_w->workspace()->addFiles({b});
    Dialogs::setNextAnswer(QMessageBox::Cancel);
    // Adding b marks the session changed, so close asks, and Cancel makes it return false.
    QVERIFY(!m_w->close());
    QVERIFY(m_w->isVisible());
    QCOMPARE(Dialogs::shownMessages().last().text,
             QStringLiteral("Save Current Session: set.ocs"));
    QCOMPARE(m_w->workspace()->catalogCount(), 2);

    // Yes saves the session, then the window closes.
    Dialogs::setNextAnswer(QMessageBox::Yes);
    QVERIFY(m_w->close());
    // Catalogues are numbered from 0 in list order, a then b, with CRLF line ends.
    QCOMPARE(test::readFile(session.toStdString()),
             "[Catalogues]\r\n0=" + a.toStdString() + "\r\n1=" + b.toStdString() + "\r\n");
}

void MainWindowSettingsTest::sessionFromTheCommandLine()
{
    m_w = makeWindow();
    m_w->show();
    // a sits in the discs subfolder next to the session file; b sits at the top.
    const std::string a = m_dir->write("discs/a.cdc", test::CdcBytes("", 1).folder(0, "/a").bytes());
    const std::string b = m_dir->write("b.cdc", test::CdcBytes("", 1).folder(0, "/b").bytes());
    // Written with LF line ends and an absolute path to a.
    m_dir->write("discs/s.ocs", "[Catalogues]\n0=" + a + "\n");
    // Relative names resolved against the temp folder.
    FilesToOpen files = sortFilesToOpen({QStringLiteral("discs/s.ocs"), QStringLiteral("b.cdc")},
                                        QDir(QString::fromStdString(m_dir->path())));
    m_w->openFiles(files);
    QCOMPARE(m_w->windowTitle(), QStringLiteral("orvane Catalogue: s.ocs"));
    // The session's catalogue comes first, then the loose b.
    QCOMPARE(m_w->workspace()->catalogPaths(),
             (QStringList{QString::fromStdString(a), QString::fromStdString(b)}));
    // lastFolder follows the session file's folder, not the folder of b.
    QCOMPARE(m_w->lastFolder(), QString::fromStdString(m_dir->file("discs")));
    Dialogs::setNextAnswer(QMessageBox::No); // the catalogue given beside it changed the session
    QVERIFY(m_w->close());
}

// QTEST_MAIN builds the application and runs each private slot between init and cleanup.
QTEST_MAIN(MainWindowSettingsTest)
#include "MainWindowSettingsTest.moc"
