#pragma once

#include <QCoreApplication>
#include <QString>

class QWidget;

namespace ocat {

class Workspace;

// New Session, Open Session, Save Session and Save Session As over the
// workspace's list of open catalogues, and the window caption that names
// the session. Questions, warnings and file dialogs go to `window`.
// dialogFolder / lastFolder: the folder the session dialogs start in.
class SessionCommands {
    Q_DECLARE_TR_FUNCTIONS(SessionCommands)
public:
    SessionCommands(Workspace* workspace, QWidget* window);

    // Offers to save a changed session (Yes / No / Cancel), then removes
    // every catalogue and starts an unnamed session. False when the user
    // cancelled, or wanted the session saved and it was not, or a loaded
    // catalogue could not be closed: nothing was removed, and the caller
    // (closing the window, opening a session) stops too.
    bool newSession(const QString& dialogFolder);
    // Asks for a session file and opens it in place of the current session;
    // lastFolder becomes the file's folder. False when nothing was opened.
    bool openSession(QString& lastFolder);
    // Writes the list to the session's file, asking for a name when it has
    // none. True when the list is stored (or there is nothing to store).
    bool saveSession(const QString& dialogFolder);
    bool saveSessionAs(const QString& dialogFolder);

    // Opens a session file without a dialog (the file was chosen already).
    bool openSessionFile(const QString& path);

private:
    bool writeSession(const QString& path);
    void setCaption(const QString& caption);
    void warnEmptySession();

    Workspace* m_workspace;
    QWidget* m_window;
};

} // namespace ocat
