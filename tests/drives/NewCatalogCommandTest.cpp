/*
 * Drives the main window's New Catalog command from start to finish. Triggering the ReadDrive1
 * action opens NewCatalogWizard modally, and a zero-delay timer queued just before runs the test's
 * steps inside that modal loop. Before each test, Dialogs is reset and put in test mode, so file
 * dialogs return the name queued with setNextFileName. After the wizard closes, the test checks
 * the workspace's catalogue list, loaded row and saved flags, then loads the written file back.
 */
#include "catalog/CatalogFile.h"
#include "drives/ui/NewCatalogWizard.h"
#include "mainwindow/MainWindow.h"
#include "support/TempDir.h"
#include "widgets/Dialogs.h"
#include "workspace/CatalogListModel.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>

using namespace ocat;

// File "New Catalog..." in the main window, through the wizard, with a picked
// folder standing in for a drive (the machine's own drives are unknown here).
class NewCatalogCommandTest : public QObject {
    Q_OBJECT

    // Runs steps inside the wizard's modal loop once it has started.
    void whileWizardRuns(MainWindow& main, std::function<void(NewCatalogWizard&)> steps)
    {
        // The timer must be queued before the action is triggered, because the trigger blocks in
        // the wizard's loop and the single shot fires from inside it. steps is captured by value
        // because the lambda runs after whileWizardRuns has returned.
        QTimer::singleShot(0, &main, [&main, steps] {
            auto* wizard = main.findChild<NewCatalogWizard*>();
            // QVERIFY inside the lambda only returns from the lambda; the failure is still
            // recorded against the running test.
            QVERIFY(wizard);
            QVERIFY(wizard->isVisible());
            steps(*wizard);
        });
    }
    static QPushButton* button(QWidget& w, const char* name)
    {
        return w.findChild<QPushButton*>(QLatin1String(name));
    }

private slots:
    void init()
    {
        Dialogs::reset();
        Dialogs::setTestMode(true);
    }

    void newCatalogIsScannedListedLoadedAndSaved()
    {
        test::TempDir dir;
        dir.write("disc/docs/a.txt", "aaa");
        dir.write("disc/top.txt", "t");
        const QString file = QString::fromStdString(dir.file("new.cdc"));
        MainWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        bool sawScannedTree = false;
        whileWizardRuns(main, [&](NewCatalogWizard& w) {
            // The first queued name answers the folder picker; the second answers the save dialog
            // that the first Next opens.
            Dialogs::setNextFileName(QString::fromStdString(dir.file("disc")));
            button(w, "FolderButton")->click();
            Dialogs::setNextFileName(file);
            button(w, "Next")->click();
            w.findChild<QLineEdit*>(QStringLiteral("Descriptionedit"))
                ->setText(QStringLiteral("Made here"));
            button(w, "Next")->click();
            // Ready: the main window already shows the tree and the description.
            auto* tree = main.findChild<QTreeView*>(QStringLiteral("FileTree"));
            auto* description = main.findChild<QLineEdit*>(QStringLiteral("Descriptionedit"));
            sawScannedTree = tree->isEnabled() && tree->model() && tree->model()->rowCount() == 1 &&
                             description->text() == QStringLiteral("Made here");
            button(w, "Next")->click(); // Finish
        });
        main.findChild<QAction*>(QStringLiteral("ReadDrive1"))->trigger();

        // sawScannedTree is set only inside the timer callback, so this also proves the steps ran.
        QVERIFY(sawScannedTree);
        QCOMPARE(main.workspace()->catalogList()->rowCount(), 1);
        QCOMPARE(main.workspace()->loadedRow(), 0);
        // After Finish the catalogue file is on disk, but the session holding the catalogue list
        // has not been saved.
        QVERIFY(!main.workspace()->isSessionSaved());
        QVERIFY(main.workspace()->isCatalogSaved());
        Catalog written;
        QVERIFY(loadCatalog(file.toStdString(), written).ok());
        QCOMPARE(written.description, std::string("Made here"));
        // Two files (a.txt and top.txt) and two folders (the disc root and docs).
        QCOMPARE(written.countFiles(), 2u);
        QCOMPARE(written.folders().size(), std::size_t(2));
        // The remembered folder is the one holding new.cdc, which is dir itself, not the scanned
        // disc folder.
        QCOMPARE(main.lastNewCatalogFolder(), QString::fromStdString(dir.path()));
        QCOMPARE(Dialogs::unansweredCount(), 0);
    }

    void cancelLeavesNothingLoaded()
    {
        MainWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Cancel on the first page: no row is added, nothing is loaded and the file tree stays
        // disabled.
        whileWizardRuns(main, [](NewCatalogWizard& w) { button(w, "Cancel")->click(); });
        main.findChild<QAction*>(QStringLiteral("ReadDrive1"))->trigger();
        QCOMPARE(main.workspace()->catalogList()->rowCount(), 0);
        QCOMPARE(main.workspace()->loadedRow(), -1);
        QVERIFY(main.workspace()->catalog().empty());
        QVERIFY(!main.findChild<QTreeView*>(QStringLiteral("FileTree"))->isEnabled());
    }
};

QTEST_MAIN(NewCatalogCommandTest)
#include "NewCatalogCommandTest.moc"
