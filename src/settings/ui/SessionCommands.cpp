/*
 * Carries out the session menu commands on the workspace's catalogue list. Session files are read
 * and written through readSessionFile and writeSessionFile using byte-encoded paths, and every
 * question or error goes to the window through Dialogs. openSessionFile reads the file first and
 * only then calls newSession, so an unreadable file or a cancelled save prompt leaves the current
 * session untouched. Every save funnels through writeSession, and the session name, caption and
 * saved flag held by the workspace change only after that write succeeds.
 */
#include "SessionCommands.h"

#include "settings/SessionFile.h"
#include "widgets/Dialogs.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace ocat {

namespace {
QString sessionFilter() { return SessionCommands::tr("Catalogue Session (*.ocs)"); }
const QString kSuffix = QStringLiteral("ocs");

QString nameOf(const QString& path) { return QFileInfo(path).fileName(); }

// Converts to the file system's local byte encoding so the std::string file functions receive the
// bytes the OS expects; openSessionFile reverses it with QFile::decodeName.
std::string bytesOf(const QString& path) { return QFile::encodeName(path).toStdString(); }
} // namespace

SessionCommands::SessionCommands(Workspace* workspace, QWidget* window)
    : m_workspace(workspace), m_window(window)
{
}

void SessionCommands::setCaption(const QString& caption) { m_window->setWindowTitle(caption); }

void SessionCommands::warnEmptySession()
{
    Dialogs::warning(m_window, tr("You must have at least one Catalogue\nto save a session"));
}

bool SessionCommands::newSession(const QString& dialogFolder)
{
    // Only a changed session holding at least one catalogue is offered for saving; a No answer
    // skips the save and goes on to clear the list.
    if (!m_workspace->isSessionSaved() && m_workspace->catalogCount() > 0) {
        auto answer = Dialogs::askYesNoCancel(
            m_window, tr("Save Current Session: ") + nameOf(m_workspace->sessionFileName()));
        if (answer == QMessageBox::Cancel)
            return false;
        // Going on after a save that did not happen would lose the list.
        if (answer == QMessageBox::Yes && !saveSession(dialogFolder))
            return false;
    }
    // On failure the session name and saved flag keep their old values.
    if (!m_workspace->removeAllCatalogs())
        return false;
    m_workspace->setSessionSaved(true);
    // An empty name marks the session as unnamed, so the next Save goes through Save As.
    m_workspace->setSessionFileName(QString());
    setCaption(tr("orvane Catalogue"));
    return true;
}

bool SessionCommands::openSession(QString& lastFolder)
{
    QString path = Dialogs::openFileName(m_window, tr("Open Session"), lastFolder,
                                         sessionFilter(), kSuffix);
    if (path.isEmpty())
        return false;
    // The remembered folder changes even if opening the file fails below.
    lastFolder = QFileInfo(path).absolutePath();
    return openSessionFile(path);
}

bool SessionCommands::openSessionFile(const QString& path)
{
    // Read before the current session goes: a file that cannot be read
    // leaves everything as it was.
    SessionContents contents = readSessionFile(bytesOf(path));
    if (!contents.ok) {
        Dialogs::error(m_window, QString::fromLocal8Bit(contents.error.c_str()));
        return false;
    }
    // The save prompt for the old session starts in the new file's folder; a Cancel here returns
    // after the read, with nothing changed.
    if (!newSession(QFileInfo(path).absolutePath()))
        return false;
    m_workspace->setSessionFileName(path);
    setCaption(tr("orvane Catalogue: ") + nameOf(path));
    if (contents.hasCatalogues) {
        QStringList paths;
        // Missing files and repeated paths are dropped first; for example, [a, b, a] with both
        // files present opens [a, b].
        for (const std::string& p : sessionCatalogues(contents.paths))
            paths << QFile::decodeName(QByteArray::fromStdString(p));
        m_workspace->addFiles(paths);
        // Marked saved again after the list is added, so the list just loaded is not offered for
        // saving.
        m_workspace->setSessionSaved(true);
    }
    return true;
}

bool SessionCommands::saveSession(const QString& dialogFolder)
{
    const QString fileName = m_workspace->sessionFileName();
    const int count = m_workspace->catalogCount();
    // Nothing named and nothing to store counts as stored, so a caller such as newSession goes on.
    if (fileName.isEmpty() && count == 0)
        return true;
    if (fileName.isEmpty())
        return saveSessionAs(dialogFolder);
    // A named session whose list was emptied is not written; the warning is shown and false stops
    // the caller.
    if (count == 0) {
        warnEmptySession();
        return false;
    }
    if (!writeSession(fileName))
        return false;
    m_workspace->setSessionSaved(true);
    return true;
}

bool SessionCommands::saveSessionAs(const QString& dialogFolder)
{
    if (m_workspace->catalogCount() == 0) {
        warnEmptySession();
        return false;
    }
    QString path = Dialogs::saveFileName(m_window, tr("Select Session Name"), dialogFolder,
                                         sessionFilter(), kSuffix);
    if (path.isEmpty())
        return false;
    // A failed write keeps the old name and the changed flag: the list is
    // still unsaved and will be offered again.
    if (!writeSession(path))
        return false;
    m_workspace->setSessionFileName(path);
    setCaption(tr("orvane Catalogue: ") + nameOf(path));
    m_workspace->setSessionSaved(true);
    return true;
}

bool SessionCommands::writeSession(const QString& path)
{
    std::vector<std::string> catalogues;
    for (const QString& p : m_workspace->catalogPaths())
        catalogues.push_back(bytesOf(p));
    // Only the message for the user is shown; r.reason is not used here.
    SessionWriteResult r = writeSessionFile(bytesOf(path), catalogues);
    if (!r.ok) {
        Dialogs::error(m_window, tr("Unable to write to %1").arg(path));
        return false;
    }
    return true;
}

} // namespace ocat
