#pragma once

#include <QDir>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace ocat::help {

// The feedback address and the web site the about window offers.
QString feedbackAddress();
QUrl webSite();

// The help page: help/help.htm under the current directory (where it has
// always been looked for), else the installed copy beside the program
// (programDir/OCAT_HELP_DIR_FROM_BIN/help.htm). Empty when neither exists.
QString findHelpPage(const QDir& current, const QString& programDir);
QString findHelpPage(); // with the process's current directory and program folder

// Opens a link with the desktop's default handler. When that fails, beeps and
// shows failureMessage as an error placed 50 pixels up and left of the owner
// window's centre. True when the link was opened.
bool openLink(QWidget* owner, const QUrl& url, const QString& failureMessage);

// The Help command: opens the help page, or says "Can't find help/help.htm.".
bool showHelp(QWidget* owner);

// Test seam: what actually opens a link (default: QDesktopServices::openUrl).
// An empty function restores the default.
using Opener = std::function<bool(const QUrl&)>;
void setOpener(Opener opener);

} // namespace ocat::help
