#include "mainwindow/MainWindow.h"

#include <QtTest>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensAndCloses()
    {
        ocat::MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("orvane Catalog"));
        QVERIFY(w.close());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
