/*
 * Checks that an exception escaping an event handler under ocat::Application becomes a single
 * error box, and that event delivery goes on afterwards. Thrower throws a chosen exception from
 * its handler on User events. In test mode the Dialogs seam records each box and takes a queued
 * answer instead of showing it. main builds the Application before running the tests, so that its
 * event dispatch is the one exercised.
 */
#include "widgets/Application.h"
#include "widgets/Dialogs.h"

#include <QEvent>
#include <QtTest>

#include <new>
#include <stdexcept>

using ocat::Dialogs;

namespace {

// An object whose event handler throws what it is told to.
class Thrower : public QObject {
public:
    std::function<void()> toThrow;
    bool event(QEvent* e) override
    {
        // Only User events throw, so the events Qt sends on its own reach the base handler
        // unaffected.
        if (e->type() == QEvent::User && toThrow)
            toThrow();
        return QObject::event(e);
    }
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Clears the boxes and answers recorded by the previous test function before test mode is
        // set again.
        Dialogs::reset();
        Dialogs::setTestMode(true);
    }

    void anExceptionInAHandlerBecomesAnErrorBox_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        // Kind 0 throws bad_alloc, 1 a standard exception whose what() text is appended to the
        // message, and 2 an int.
        QTest::newRow("allocation failure")
            << 0 << QStringLiteral("Not enough memory to complete the operation.");
        QTest::newRow("standard exception")
            << 1 << QStringLiteral("The operation failed: vector too long");
        QTest::newRow("anything else") << 2 << QStringLiteral("The operation failed.");
    }
    void anExceptionInAHandlerBecomesAnErrorBox()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        Thrower thrower;
        thrower.toThrow = [kind] {
            if (kind == 0)
                throw std::bad_alloc();
            if (kind == 1)
                throw std::length_error("vector too long");
            throw 42;
        };
        // One answer is queued for the error box so that it counts as answered; the
        // unansweredCount check below depends on it.
        Dialogs::setNextAnswer(QMessageBox::Ok);
        QEvent event(QEvent::User);
        // sendEvent returns false because the throwing handler never produced a result.
        QVERIFY(!QCoreApplication::sendEvent(&thrower, &event));
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        QCOMPARE(Dialogs::shownMessages().first().kind, Dialogs::Kind::Error);
        QCOMPARE(Dialogs::shownMessages().first().text, shown);

        // The loop goes on: the next event is delivered without a box.
        thrower.toThrow = nullptr;
        QCoreApplication::sendEvent(&thrower, &event);
        // Still one box: the second delivery threw nothing.
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        QCOMPARE(Dialogs::unansweredCount(), 0);
    }
};

int main(int argc, char** argv)
{
    ocat::Application app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
