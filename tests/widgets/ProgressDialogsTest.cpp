/*
 * Tests the progress window, the eliding label and the Dialogs seam. ProgressReporter works as a
 * scope: while it exists the main window is disabled and the progress window is shown and enabled,
 * and leaving the scope reverses both. In test mode Dialogs records every box and file dialog and
 * takes queued answers; outside it a real modal box is shown, driven here from a zero-delay timer.
 * Placement rules for boxes and the progress window are checked through functions that take frames
 * and sizes.
 */
#include "catalog/CatalogFile.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"
#include "widgets/Dialogs.h"
#include "widgets/ElidedLabel.h"
#include "widgets/ProgressWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

using ocat::Dialogs;

class ProgressDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Clears recorded boxes and queued answers; each test that uses dialogs sets test mode itself.
    void init() { Dialogs::reset(); }

    void theProgressWindowLooksActiveOverTheDisabledMainWindow()
    {
        QMainWindow main;
        main.resize(400, 300);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Parented to main, which deletes it along with itself.
        auto* window = new ocat::ProgressWindow(&main);
        {
            ocat::ProgressReporter reporter(window, &main, QStringLiteral("Loading"));
            QVERIFY(!main.isEnabled());
            QVERIFY(window->isVisible());
            QVERIFY(window->isEnabled());
            // The progress window and its bar stay enabled even though their parent main window is
            // disabled.
            QVERIFY(window->findChild<QProgressBar*>()->isEnabled());
        }
        QVERIFY(main.isEnabled());
        QVERIFY(!window->isVisible());
    }

    void pathsLoseTheirMiddle()
    {
        ocat::ElidedLabel label;
        const QString path = QStringLiteral("/media/disc/") + QString(60, QLatin1Char('x')) +
                             QStringLiteral("/deep/file.txt");
        label.setText(path);
        // Half the width the text needs forces elision; text() keeps the full path while
        // displayedText holds the shortened one, with the ellipsis character U+2026 in its middle.
        label.resize(label.fontMetrics().horizontalAdvance(path) / 2, 20);
        QString shown = label.displayedText();
        QVERIFY(shown.startsWith(QStringLiteral("/media")));
        QVERIFY(shown.endsWith(QStringLiteral("file.txt")));
        QVERIFY(shown.contains(QChar(0x2026)));
        QCOMPARE(label.text(), path);
        // A long path does not ask for a wider window.
        QCOMPARE(label.minimumSizeHint().width(), 0);
    }

    void aRealBoxIgnoresTheClickThatOpenedItAndGivesFocusBack()
    {
        Dialogs::setTestMode(false);
        QWidget owner;
        auto* edit = new QLineEdit(&owner);
        owner.resize(300, 200);
        owner.show();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        edit->setFocus();
        QCOMPARE(QApplication::focusWidget(), edit);
        bool stayedOpen = false;
        // information() blocks in the box's own event loop, so the clicks are sent from a
        // zero-delay timer that fires inside that loop.
        QTimer::singleShot(0, &owner, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            // The double-click that opened the box goes on into it: its
            // second press and the release land on the button under the pointer.
            QTest::mouseDClick(ok, Qt::LeftButton);
            QTest::mouseRelease(ok, Qt::LeftButton);
            // Records whether the box survived the double-click's press and release; it is checked
            // once information() has returned.
            stayedOpen = box->isVisible();
            // A whole click of its own answers it.
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        // Returns only after the timer's whole click answers the box; test mode is switched back
        // on right after.
        Dialogs::information(&owner, QStringLiteral("Done"));
        Dialogs::setTestMode(true);
        QVERIFY(stayedOpen);
        QCOMPARE(Dialogs::shownMessages().last().answer, QMessageBox::Ok);
        // Focus comes back to the line edit through events after the box closes, so the check is
        // retried until it holds.
        QTRY_COMPARE(QApplication::focusWidget(), edit);
    }

    void queuedAnswersAreTakenInOrder()
    {
        Dialogs::setTestMode(true);
        QWidget owner;
        owner.setGeometry(100, 100, 400, 300);
        // Answers are taken first in, first out: Yes answers "first" and No answers "second".
        Dialogs::setNextAnswer(QMessageBox::Yes);
        Dialogs::setNextAnswer(QMessageBox::No);
        QVERIFY(Dialogs::askYesNo(&owner, QStringLiteral("first")));
        QVERIFY(!Dialogs::askYesNo(&owner, QStringLiteral("second")));
        QCOMPARE(Dialogs::unansweredCount(), 0);
        // Nothing queued in test mode: the negative answer, counted.
        QCOMPARE(Dialogs::askYesNoCancel(&owner, QStringLiteral("third")), QMessageBox::Cancel);
        QCOMPARE(Dialogs::unansweredCount(), 1);
        // Each of the three boxes beeps once, whether it had a queued answer or not.
        QCOMPARE(Dialogs::beepCount(), 3);
        QCOMPARE(Dialogs::shownMessages().size(), 3);
        QCOMPARE(Dialogs::shownMessages().at(1).text, QStringLiteral("second"));
        QCOMPARE(Dialogs::shownMessages().at(0).kind, Dialogs::Kind::Question);
    }

    void boxesSitAtTheOwnersCentreLessAHundred()
    {
        QWidget owner;
        owner.setGeometry(50, 60, 501, 301);
        QRect frame = owner.frameGeometry();
        // The position is the frame's centre less 100 on each axis. For example, a frame of
        // exactly (50, 60, 501, 301) gives 50+250-100 = 200 and 60+150-100 = 110. The box size
        // plays no part in the result.
        QPoint expected(frame.left() + frame.width() / 2 - 100,
                        frame.top() + frame.height() / 2 - 100);
        QCOMPARE(Dialogs::boxPosition(&owner, Dialogs::Placement::Convention, QSize(300, 100)),
                 expected);
        Dialogs::setTestMode(true);
        Dialogs::setNextAnswer(QMessageBox::Ok);
        Dialogs::error(&owner, QStringLiteral("Cannot open file /x.cdc"));
        // error() records the same position that boxPosition gives for the Convention placement.
        QCOMPARE(Dialogs::shownMessages().at(0).position, expected);
        QCOMPARE(Dialogs::shownMessages().at(0).kind, Dialogs::Kind::Error);
    }

    void fileDialogAnswersAndCancel()
    {
        Dialogs::setTestMode(true);
        // The list answers openFileNames; the empty name answers saveFileName as a cancel, which
        // shows as an empty result.
        Dialogs::setNextFileNames({QStringLiteral("/a/1.cdc"), QStringLiteral("/a/2.cdc")});
        Dialogs::setNextFileName(QString());
        QCOMPARE(Dialogs::openFileNames(nullptr, QStringLiteral("Open CD Catalog(s)"),
                                        QStringLiteral("/a"), QStringLiteral("CD Catalog (*.cdc)"),
                                        QStringLiteral("cdc"))
                     .size(),
                 2);
        QVERIFY(Dialogs::saveFileName(nullptr, QStringLiteral("Select New Filename"),
                                      QStringLiteral("/a/1.cdc"), {}, {})
                    .isEmpty());
        // Index 1 is the save dialog, recorded after the open dialog at index 0.
        QCOMPARE(Dialogs::shownFileDialogs().at(1).title, QStringLiteral("Select New Filename"));
        QCOMPARE(Dialogs::shownFileDialogs().at(1).start, QStringLiteral("/a/1.cdc"));
        QCOMPARE(Dialogs::unansweredCount(), 0);
    }

    void progressWindowPlacement_data()
    {
        QTest::addColumn<QRect>("mainFrame");
        QTest::addColumn<QPoint>("expected");
        // Centred over the main window (halves truncated).
        QTest::newRow("centred") << QRect(100, 50, 899, 621)
                                 << QPoint(100 + 449 - 154, 50 + 310 - 41);
        // Beyond the right edge: pulled back to end at the screen's edge.
        QTest::newRow("right edge")
            << QRect(1900, 100, 800, 600) << QPoint(1920 - 309, 100 + 300 - 41);
        // Beyond the bottom edge likewise.
        QTest::newRow("bottom edge")
            << QRect(10, 1500, 800, 600) << QPoint(10 + 400 - 154, 1080 - 82);
        // Only partly off the screen: left where it is.
        QTest::newRow("partly off")
            << QRect(1500, 100, 800, 600) << QPoint(1500 + 400 - 154, 100 + 300 - 41);
    }
    void progressWindowPlacement()
    {
        QFETCH(QRect, mainFrame);
        QFETCH(QPoint, expected);
        // The window is 309 x 82 on a 1920 x 1080 screen. In "right edge" the centred x would be
        // 1900+400-154 = 2146, past the screen's width, so it becomes 1920-309 = 1611. In "partly
        // off" the centred x is 1746, on screen although the window runs to 2055, so it stays.
        // "bottom edge" likewise ends at 1080-82.
        QCOMPARE(ocat::ProgressWindow::placement(mainFrame, QSize(309, 82), QSize(1920, 1080)),
                 expected);
    }

    void loadingWritesLabelAndBarAndFreesTheMainWindow()
    {
        ocat::test::TempDir dir;
        ocat::test::CdcBytes cdc("disc", 25);
        cdc.folder(0, "D:");
        for (int i = 0; i < 24; ++i)
            cdc.file(0, "f" + std::to_string(i), 1, 2);
        std::string path = dir.write("a.cdc", cdc.bytes());

        QMainWindow main;
        main.resize(600, 400);
        main.show();
        ocat::ProgressWindow window(&main);
        // Before any reporter runs, the label holds its initial text.
        QCOMPARE(window.labelText(), QStringLiteral("Progresslabel"));
        ocat::Catalog catalog;
        {
            ocat::ProgressReporter reporter(&window, &main, QStringLiteral("Loading"));
            QVERIFY(window.isVisible());
            QVERIFY(!main.isEnabled());
            // loadCatalog reports its progress through the reporter while it reads.
            QVERIFY(ocat::loadCatalog(path, catalog, &reporter).ok());
        }
        QVERIFY(!window.isVisible());
        QVERIFY(main.isEnabled());
        // 25 records: updates at 36% and 76%; the last one stays.
        QCOMPARE(window.labelText(), QStringLiteral("Loading ... 76%"));
        QCOMPARE(window.barValue(), 76);

        // Fewer than ten folders: no update, the previous texts remain.
        {
            ocat::ProgressReporter reporter(&window, &main, QStringLiteral("Saving"));
            QVERIFY(ocat::writeFullCatalog(dir.file("b.cdc"), catalog, &reporter).ok());
        }
        QCOMPARE(window.labelText(), QStringLiteral("Loading ... 76%"));
    }
};

QTEST_MAIN(ProgressDialogsTest)
#include "ProgressDialogsTest.moc"
