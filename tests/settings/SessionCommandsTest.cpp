/*
 * Qt tests of the session commands (new, open, save and save as), run against a real Workspace and
 * a plain window. Dialogs is in test mode, so file dialogs and message boxes take queued file
 * names and answers and record what was shown. init builds a fresh temporary folder, window,
 * workspace and commands for each test function. cleanup first checks that every queued answer and
 * file name was used and that no dialog went unanswered, then tears down in reverse order.
 * Catalogues are real .cdc files, and session files are compared byte for byte.
 */
#include "settings/ui/SessionCommands.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"
#include "widgets/Dialogs.h"
#include "workspace/Workspace.h"

#include <QTest>
#include <QWidget>

using namespace ocat;

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Collects the text of each recorded message so that all shown messages can be compared in one
// QCOMPARE.
QStringList texts(const QList<Dialogs::Shown>& shown)
{
    QStringList list;
    for (const auto& s : shown)
        list << s.text;
    return list;
}
} // namespace

class SessionCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void saveAndOpenRoundTrip();
    void newSessionAsksOnlyWhenChanged_data();
    void newSessionAsksOnlyWhenChanged();
    void cancelInOpenSessionChangesNothing();
    void nothingToSave();
    void failedSaveKeepsTheSessionUnsaved();

private:
    QStringList makeCatalogues(int n);

    std::unique_ptr<test::TempDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<SessionCommands> m_commands;
};

void SessionCommandsTest::init()
{
    // Clears dialogs recorded and answers queued by the previous test function before test mode is
    // turned on.
    Dialogs::reset();
    Dialogs::setTestMode(true);
    m_dir = std::make_unique<test::TempDir>();
    m_window = std::make_unique<QWidget>();
    // The starting title lets tests tell whether a command retitled the window; it stays like this
    // when a command changes nothing.
    m_window->setWindowTitle(QStringLiteral("orvane Catalog"));
    m_workspace = std::make_unique<Workspace>();
    m_workspace->setDialogOwner(m_window.get());
    m_commands = std::make_unique<SessionCommands>(m_workspace.get(), m_window.get());
}

void SessionCommandsTest::cleanup()
{
    // Every queued answer and file name must have been taken, and no dialog may be left
    // unanswered; otherwise the dialogs a test planned for did not match those shown.
    QCOMPARE(Dialogs::unansweredCount(), 0);
    QCOMPARE(Dialogs::pendingAnswers(), 0);
    QCOMPARE(Dialogs::pendingFileNames(), 0);
    // Commands go first because they were built from the workspace and window pointers; the
    // temporary folder goes last.
    m_commands.reset();
    m_workspace.reset();
    m_window.reset();
    m_dir.reset();
}

// Writes n files discs/disc0.cdc, disc1.cdc and so on. Each holds an empty description, a count of
// 1 and one level-0 folder record named /d. The paths are returned in order.
QStringList SessionCommandsTest::makeCatalogues(int n)
{
    QStringList paths;
    for (int i = 0; i < n; ++i)
        paths << qs(m_dir->write("discs/disc" + std::to_string(i) + ".cdc",
                                 test::CdcBytes("", 1).folder(0, "/d").bytes()));
    return paths;
}

void SessionCommandsTest::saveAndOpenRoundTrip()
{
    QStringList discs = makeCatalogues(3);
    m_workspace->addFiles(discs);
    QVERIFY(!m_workspace->isSessionSaved());

    // Save Session without a name asks for one.
    const QString session = qs(m_dir->file("mine.ocs"));
    Dialogs::setNextFileName(session);
    // With no session name, saveSession asks for one through the Select Session Name dialog,
    // starting in the folder passed in. It then writes keys 0..2 in list order with CR LF, as for
    // a new file.
    QVERIFY(m_commands->saveSession(qs(m_dir->path())));
    QCOMPARE(Dialogs::shownFileDialogs().last().title, QStringLiteral("Select Session Name"));
    QCOMPARE(Dialogs::shownFileDialogs().last().start, qs(m_dir->path()));
    QCOMPARE(test::readFile(session.toStdString()),
             "[Catalogues]\r\n0=" + discs[0].toStdString() + "\r\n1=" + discs[1].toStdString() +
                 "\r\n2=" + discs[2].toStdString() + "\r\n");
    // After a save, the title carries the session file's base name.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("orvane Catalogue: mine.ocs"));
    QCOMPARE(m_workspace->sessionFileName(), session);
    QVERIFY(m_workspace->isSessionSaved());

    // Saving again after a removal leaves keys 0 and 1, without a dialog.
    QVERIFY(m_workspace->removeCatalog(1));
    QVERIFY(!m_workspace->isSessionSaved());
    QVERIFY(m_commands->saveSession(QString()));
    QCOMPARE(test::readFile(session.toStdString()), "[Catalogues]\r\n0=" + discs[0].toStdString() +
                                                        "\r\n1=" + discs[2].toStdString() + "\r\n");
    // Still only the one file dialog from the first save.
    QCOMPARE(Dialogs::shownFileDialogs().size(), 1);

    // Opening: file order, a missing catalogue dropped without a word, a
    // repeated one listed once.
    const QString other = qs(m_dir->write(
        "other/two.ocs", "[Catalogues]\n0=" + discs[2].toStdString() + "\n1=" +
                             m_dir->file("gone.cdc") + "\nx=" + discs[1].toStdString() +
                             "\n3=" + discs[2].toStdString() + "\n"));
    // The session names a missing file, uses an odd key x and repeats discs[2]. The result is
    // discs[2] then discs[1], in file order, with no message shown.
    QString lastFolder = qs(m_dir->path());
    Dialogs::setNextFileName(other);
    QVERIFY(m_commands->openSession(lastFolder));
    QCOMPARE(Dialogs::shownFileDialogs().last().title, QStringLiteral("Open Session"));
    QCOMPARE(m_workspace->catalogPaths(), (QStringList{discs[2], discs[1]}));
    // openSession sets the folder passed by reference to the folder of the opened session.
    QCOMPARE(lastFolder, qs(m_dir->file("other")));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("orvane Catalogue: two.ocs"));
    QCOMPARE(m_workspace->sessionFileName(), other);
    QVERIFY(m_workspace->isSessionSaved());
    QCOMPARE(m_workspace->loadedRow(), -1);
    QVERIFY(Dialogs::shownMessages().isEmpty());

    // A file that cannot be read leaves the session as it was.
    Dialogs::setNextFileName(qs(m_dir->path()));
    Dialogs::setNextAnswer(QMessageBox::Ok);
    QVERIFY(!m_commands->openSession(lastFolder));
    QCOMPARE(m_workspace->catalogCount(), 2);
    QCOMPARE(m_workspace->sessionFileName(), other);
    QCOMPARE(Dialogs::shownMessages().size(), 1);
    QVERIFY(Dialogs::shownMessages()[0].text.startsWith(QStringLiteral("Cannot open file ")));
}

// Each row says whether the list changes after opening, which button answers the save question (0
// when none should be asked), and whether newSession should clear the session.
void SessionCommandsTest::newSessionAsksOnlyWhenChanged_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("answer"); // QMessageBox button, 0 when no question
    QTest::addColumn<bool>("cleared");
    QTest::newRow("unchanged: no question") << false << 0 << true;
    QTest::newRow("changed, No") << true << int(QMessageBox::No) << true;
    QTest::newRow("changed, Yes: saved first") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("changed, Cancel: nothing happens") << true << int(QMessageBox::Cancel) << false;
}

void SessionCommandsTest::newSessionAsksOnlyWhenChanged()
{
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(bool, cleared);
    QStringList discs = makeCatalogues(2);
    const QString session = qs(m_dir->write("s.ocs", "[Catalogues]\n0=" + discs[0].toStdString()));
    QString folder = qs(m_dir->path());
    Dialogs::setNextFileName(session);
    // Opening s.ocs gives a named, saved session with one catalogue; adding discs[1] afterwards is
    // what makes it changed.
    QVERIFY(m_commands->openSession(folder));
    if (changed)
        m_workspace->addFiles({discs[1]});
    if (answer != 0)
        Dialogs::setNextAnswer(QMessageBox::StandardButton(answer));

    QCOMPARE(m_commands->newSession(folder), cleared);
    if (answer != 0) {
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        // The question names the session by its base name.
        QCOMPARE(Dialogs::shownMessages()[0].text, QStringLiteral("Save Current Session: s.ocs"));
        QCOMPARE(Dialogs::shownMessages()[0].kind, Dialogs::Kind::Question);
    } else {
        QVERIFY(Dialogs::shownMessages().isEmpty());
    }
    if (cleared) {
        QCOMPARE(m_workspace->catalogCount(), 0);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("orvane Catalogue"));
        QCOMPARE(m_workspace->sessionFileName(), QString());
        QVERIFY(m_workspace->isSessionSaved());
    } else {
        QCOMPARE(m_workspace->catalogPaths(), discs);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("orvane Catalogue: s.ocs"));
        QCOMPARE(m_workspace->sessionFileName(), session);
        QVERIFY(!m_workspace->isSessionSaved());
    }
    // Only Yes rewrites s.ocs, following its LF ending and ending the last line. Every other
    // answer leaves the original bytes, which lack a final LF.
    const std::string expected =
        answer == QMessageBox::Yes
            ? "[Catalogues]\n0=" + discs[0].toStdString() + "\n1=" + discs[1].toStdString() + "\n"
            : "[Catalogues]\n0=" + discs[0].toStdString();
    QCOMPARE(test::readFile(session.toStdString()), expected);
}

// The unsaved list brings up the save question, and Cancel leaves the list, the empty session
// name, the starting title and the unsaved state as they were.
void SessionCommandsTest::cancelInOpenSessionChangesNothing()
{
    QStringList discs = makeCatalogues(2);
    m_workspace->addFiles({discs[0]});
    const QString other = qs(m_dir->write("o.ocs", "[Catalogues]\n0=" + discs[1].toStdString()));
    QString folder = qs(m_dir->path());
    Dialogs::setNextFileName(other);
    Dialogs::setNextAnswer(QMessageBox::Cancel);
    QVERIFY(!m_commands->openSession(folder));
    QCOMPARE(m_workspace->catalogPaths(), QStringList{discs[0]});
    QCOMPARE(m_workspace->sessionFileName(), QString());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("orvane Catalog"));
    QVERIFY(!m_workspace->isSessionSaved());

    // A cancelled dialog asks nothing.
    Dialogs::setNextFileName(QString());
    QVERIFY(!m_commands->openSession(folder));
    QCOMPARE(Dialogs::shownMessages().size(), 1);
}

void SessionCommandsTest::nothingToSave()
{
    const QString warning =
        QStringLiteral("You must have at least one Catalogue\nto save a session");
    // No name and no catalogues: nothing at all.
    QVERIFY(m_commands->saveSession(QString()));
    QVERIFY(Dialogs::shownMessages().isEmpty());
    QVERIFY(Dialogs::shownFileDialogs().isEmpty());

    Dialogs::setNextAnswer(QMessageBox::Ok);
    // saveSessionAs with an empty list instead warns and returns false.
    QVERIFY(!m_commands->saveSessionAs(QString()));
    QCOMPARE(texts(Dialogs::shownMessages()), QStringList{warning});
    QCOMPARE(Dialogs::shownMessages()[0].kind, Dialogs::Kind::Warning);

    // A named session whose list was emptied is not written.
    QStringList discs = makeCatalogues(1);
    const std::string old = "[Catalogues]\n0=" + discs[0].toStdString() + "\n";
    const QString session = qs(m_dir->write("s.ocs", old));
    // The folder starts empty for openSession to fill.
    QString folder;
    Dialogs::setNextFileName(session);
    QVERIFY(m_commands->openSession(folder));
    // An opened named session emptied and then saved shows the same warning again, and s.ocs keeps
    // its old bytes.
    QVERIFY(m_workspace->removeAllCatalogs());
    Dialogs::setNextAnswer(QMessageBox::Ok);
    QVERIFY(!m_commands->saveSession(QString()));
    QCOMPARE(texts(Dialogs::shownMessages()), (QStringList{warning, warning}));
    QCOMPARE(test::readFile(session.toStdString()), old);
}

void SessionCommandsTest::failedSaveKeepsTheSessionUnsaved()
{
    QStringList discs = makeCatalogues(1);
    m_workspace->addFiles(discs);
    const QString nowhere = qs(m_dir->file("no/such/folder/s.ocs"));
    Dialogs::setNextFileName(nowhere);
    Dialogs::setNextAnswer(QMessageBox::Ok);
    // The chosen path lies in folders that do not exist, so the write fails with an error naming
    // the path; the session name, title and unsaved state stay.
    QVERIFY(!m_commands->saveSessionAs(QString()));
    QCOMPARE(texts(Dialogs::shownMessages()), QStringList{QStringLiteral("Unable to write to ") + nowhere});
    QCOMPARE(Dialogs::shownMessages()[0].kind, Dialogs::Kind::Error);
    QCOMPARE(m_workspace->sessionFileName(), QString());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("orvane Catalog"));
    QVERIFY(!m_workspace->isSessionSaved());

    // Yes in the question, and the save fails: the list stays.
    Dialogs::setNextAnswer(QMessageBox::Yes);
    Dialogs::setNextFileName(nowhere);
    Dialogs::setNextAnswer(QMessageBox::Ok);
    QVERIFY(!m_commands->newSession(QString()));
    QCOMPARE(m_workspace->catalogPaths(), discs);
}

QTEST_MAIN(SessionCommandsTest)
#include "SessionCommandsTest.moc"
