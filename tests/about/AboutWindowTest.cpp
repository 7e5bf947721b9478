/*
 * Tests the About window's placement, contents and links with Qt Test. Every link goes through a
 * recording opener installed with ocat::help::setOpener. init gives each test a fresh Dialogs
 * record in test mode and an opener whose result is decided by m_openerSucceeds, which is false by
 * default, so links fail unless a test says otherwise. cleanup removes that opener and restores
 * the working directory. Failure paths are checked through what Dialogs recorded: the beeps, and
 * the kind, text and position of each message.
 */
#include "about/AboutWindow.h"
#include "BuildInfo.h"
#include "about/Help.h"
#include "mainwindow/MainWindow.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using ocat::AboutWindow;
using ocat::Dialogs;

namespace {

// Where a failed link's error goes: 50 pixels up and left of the asking
// window's centre.
QPoint nearCentre(const QWidget* owner)
{
    QRect g = owner->frameGeometry();
    // Uses the frame, so window decorations count, and halves by integer division; for example, a
    // 321 by 201 frame at (200,150) gives (200+160-50, 150+100-50) = (310,200).
    return {g.left() + g.width() / 2 - 50, g.top() + g.height() / 2 - 50};
}

void writeFile(const QString& path)
{
    // Creates the parent folders first, so a nested path such as help/help.htm can be written into
    // an empty temporary folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html></html>");
}

} // namespace

// Each test slot runs between init and cleanup, and the three fields are the state that the
// recording opener and cleanup share with the tests.
class AboutWindowTest : public QObject {
    Q_OBJECT

    QList<QUrl> m_opened;
    // The value the recording opener returns; false makes every link count as failed, which the
    // error-path tests rely on.
    bool m_openerSucceeds = false;
    // The working directory at start, restored after each test because the help tests change into
    // temporary folders that are deleted when they end.
    QString m_startDir;

private slots:
    void initTestCase() { m_startDir = QDir::currentPath(); }

    void init()
    {
        Dialogs::reset();
        Dialogs::setTestMode(true);
        m_opened.clear();
        m_openerSucceeds = false;
        // Each URL is recorded before the result is returned, so a test can check what was asked
        // for even when opening fails.
        ocat::help::setOpener([this](const QUrl& url) {
            m_opened << url;
            return m_openerSucceeds;
        });
    }

    void cleanup()
    {
        // Replaces the opener, which captures this, with an empty one before the next test
        // installs its own.
        ocat::help::setOpener({});
        QDir::setCurrent(m_startDir);
        QCOMPARE(Dialogs::unansweredCount(), Dialogs::shownMessages().size());
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("own");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("expected");
        const QRect screen(0, 0, 1024, 768);
        const QSize own(478, 279);
        // Centre of main minus half of own: x = 100+600/2-478/2 = 400-239 = 161, and y =
        // 100+400/2-279/2 = 300-139 = 161.
        QTest::newRow("centred") << QRect(100, 100, 600, 400) << own << screen << QPoint(161, 161);
        // Both halves use integer division: 601/2-479/2 = 300-239 = 61 and 401/2-281/2 = 200-140 =
        // 60.
        QTest::newRow("halves truncated")
            << QRect(0, 0, 601, 401) << QSize(479, 281) << screen << QPoint(61, 60);
        // Centring gives x = 861, whose right edge at 1339 passes 1024, so x is pulled back to
        // 1024-478 = 546.
        QTest::newRow("past the right edge")
            << QRect(800, 100, 600, 400) << own << screen << QPoint(1024 - 478, 161);
        QTest::newRow("past the bottom edge")
            << QRect(100, 600, 600, 400) << own << screen << QPoint(161, 768 - 279);
        // x would be -539 and is raised to the screen's left edge, 0; y is 100+150-139 = 111.
        QTest::newRow("left of the screen")
            << QRect(-500, 100, 400, 300) << own << screen << QPoint(0, 111);
        QTest::newRow("above the screen")
            << QRect(100, -400, 400, 300) << own << screen << QPoint(61, 0);
        // Clamping uses the given screen rectangle rather than the origin: x = 761 is raised to
        // that screen's left edge, 1024, and y is 100+100-139 = 61.
        QTest::newRow("second screen, starting left of it")
            << QRect(900, 100, 200, 200) << own << QRect(1024, 0, 800, 600) << QPoint(1024, 61);
        // x = 1561, and 1561+478 passes that screen's right edge at 1824, so x becomes 1824-478 =
        // 1346.
        QTest::newRow("second screen, past its right edge")
            << QRect(1700, 100, 200, 200) << own << QRect(1024, 0, 800, 600)
            << QPoint(1824 - 478, 61);
    }
    void placement()
    {
        QFETCH(QRect, main);
        QFETCH(QSize, own);
        QFETCH(QRect, screen);
        QFETCH(QPoint, expected);
        QCOMPARE(AboutWindow::placement(main, own, screen), expected);
    }

    // The expected position comes from placement itself, fed with the live frame geometry, so the
    // title bar is included; the result must also lie within the available area.
    void showingCentresOverTheMainWindowInsideTheScreen()
    {
        QWidget main;
        QRect area = main.screen()->availableGeometry();
        // The main window reaches past the screen's bottom-right corner.
        main.setGeometry(area.right() - 300, area.bottom() - 200, 500, 400);
        main.show();
        AboutWindow about(&main);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.pos(),
                 AboutWindow::placement(main.frameGeometry(), about.frameGeometry().size(), area));
        QVERIFY(area.contains(about.frameGeometry()));
        QCOMPARE(about.windowTitle(), QStringLiteral("About orvane Catalog v" OCAT_VERSION_SHORT));
        QCOMPARE(about.minimumSize(), about.maximumSize()); // not resizable
        // Both images must have loaded a pixmap; a missing one would leave it null.
        for (const char* name : {"Image1", "BannerImage"})
            QVERIFY(!about.findChild<QLabel*>(QString::fromLatin1(name))->pixmap().isNull());
        QCOMPARE(about.focusWidget(), about.findChild<QPushButton*>(QStringLiteral("OK")));
        // The panel text is never cut off, whatever the desktop's font.
        for (const char* name : {"Label3", "Label4", "Label5"}) {
            auto* line = about.findChild<QLabel*>(QString::fromLatin1(name));
            // Each line must fit inside its parent and be at least as wide as its size hint, so
            // text that a larger font makes wider cannot be clipped.
            QVERIFY(line->parentWidget()->rect().contains(line->geometry()));
            QVERIFY(line->width() >= line->sizeHint().width());
        }
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("Label3"))->text(),
                 QStringLiteral("Orvane Software values your feedback.  Please send all bug"));
    }

    // trigger names the child widget to click, or the main window's Help2 action; an empty target
    // stands for the help page's file URL, which is known only once the temporary folder exists.
    void failedLinkBeepsAndSaysSoNearTheAskingWindow_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QUrl>("target");
        QTest::addColumn<QString>("message");
        const QString mail = QStringLiteral("mailto:") + ocat::help::feedbackAddress();
        const QString site = ocat::help::webSite().toString();
        QTest::newRow("about window Help")
            << QStringLiteral("Help") << QUrl() << QStringLiteral("Can't find help/help.htm.");
        QTest::newRow("about window Web Site") << QStringLiteral("WebSite") << ocat::help::webSite()
                                               << QStringLiteral("Can't open %1.").arg(site);
        QTest::newRow("about window address")
            << QStringLiteral("Label5") << QUrl(mail) << QStringLiteral("Can't open %1.").arg(mail);
        QTest::newRow("main window Help")
            << QStringLiteral("Help2") << QUrl() << QStringLiteral("Can't find help/help.htm.");
    }
    void failedLinkBeepsAndSaysSoNearTheAskingWindow()
    {
        QFETCH(QString, trigger);
        QFETCH(QUrl, target);
        QFETCH(QString, message);
        // A help page in the current directory, so the help commands get as
        // far as asking the desktop to open it.
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("help/help.htm")));
        QDir::setCurrent(dir.path());
        if (target.isEmpty())
            target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("help/help.htm")));

        ocat::MainWindow main;
        main.setGeometry(40, 50, 700, 500);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        AboutWindow about(&main);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QWidget* owner = &about;
        // Help2 is an action, so it is triggered directly, and the main window becomes the window
        // the error must appear near.
        if (trigger == QStringLiteral("Help2")) {
            owner = &main;
            main.findChild<QAction*>(trigger)->trigger();
        } else {
            QWidget* w = about.findChild<QWidget*>(trigger);
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        }

        // Exactly one open attempt is made, for the expected URL; the opener returns false, so the
        // failure path follows with one beep and one error message at nearCentre of the asking
        // window.
        QCOMPARE(m_opened, QList<QUrl>{target});
        QCOMPARE(Dialogs::beepCount(), 1);
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        const auto& shown = Dialogs::shownMessages().first();
        QCOMPARE(shown.kind, Dialogs::Kind::Error);
        QCOMPARE(shown.text, message);
        QCOMPARE(shown.position, nearCentre(owner));
        QVERIFY(about.isVisible()); // the window stays open
    }

    // With the opener succeeding, a click on the address label and Space on the Web Site button
    // each open one link with neither beep nor message; OK then hides the window with an Accepted
    // result.
    void openedLinkSaysNothing()
    {
        m_openerSucceeds = true;
        QWidget main;
        main.show();
        AboutWindow about(&main);
        about.show();
        QTest::mouseClick(about.findChild<QWidget*>(QStringLiteral("Label5")), Qt::LeftButton);
        QTest::keyClick(about.findChild<QPushButton*>(QStringLiteral("WebSite")), Qt::Key_Space);
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(Dialogs::beepCount(), 0);
        QVERIFY(Dialogs::shownMessages().isEmpty());
        QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("OK")), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    // The page is looked for under the current directory first, then in the
    // installed copy beside the program; a missing page is never handed to
    // the desktop.
    void helpPageLookup()
    {
        // Three separate folders: two working directories and an install prefix whose bin folder
        // is never created.
        QTemporaryDir work, otherWork, prefix;
        const QString bin = prefix.filePath(QStringLiteral("bin"));
        // The installed page lies at OCAT_HELP_DIR_FROM_BIN relative to bin; cleanPath removes any
        // .. parts, so the string can compare equal to what findHelpPage returns.
        const QString installed =
            QDir::cleanPath(bin + QStringLiteral("/" OCAT_HELP_DIR_FROM_BIN "/help.htm"));
        const QString local = work.filePath(QStringLiteral("help/help.htm"));
        // Neither copy exists yet, so the lookup returns an empty string.
        QVERIFY(ocat::help::findHelpPage(QDir(work.path()), bin).isEmpty());
        writeFile(installed);
        QCOMPARE(ocat::help::findHelpPage(QDir(work.path()), bin), installed);
        // Once the local copy exists, it wins over the installed one.
        writeFile(local);
        QCOMPARE(ocat::help::findHelpPage(QDir(work.path()), bin), local);

        // Neither here nor installed beside this test program: beep and say so.
        QDir::setCurrent(otherWork.path());
        QWidget owner;
        owner.setGeometry(200, 150, 321, 201);
        owner.show();
        // No page is found, so showHelp returns false and the opener is never called; only the
        // Dialogs beep and message show the failure.
        QVERIFY(!ocat::help::showHelp(&owner));
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(Dialogs::beepCount(), 1);
        QCOMPARE(Dialogs::shownMessages().first().text,
                 QStringLiteral("Can't find help/help.htm."));
        QCOMPARE(Dialogs::shownMessages().first().position, nearCentre(&owner));
    }
};

QTEST_MAIN(AboutWindowTest)
#include "AboutWindowTest.moc"
