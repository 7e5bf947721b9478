/*
 * Supplies the feedback address and web site, finds the help page, and opens links through a
 * replaceable opener. Without an opener the desktop services do the opening, and any failure is
 * reported in an error dialog near the owner's centre.
 */
#include "Help.h"

#include "BuildInfo.h"
#include "widgets/Dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QWidget>

namespace ocat::help {

namespace {

// Empty until setOpener stores a function; openLink tests it for emptiness before every use.
Opener& opener()
{
    static Opener o;
    return o;
}

const char kHelpPage[] = "help/help.htm";

} // namespace

QString feedbackAddress() { return QStringLiteral("catalog@orvane.example.org"); }

QUrl webSite() { return QUrl(QStringLiteral(OCAT_HOMEPAGE)); }

// The current directory is tried first, then the cleaned path under the program folder; isFile
// rejects directories, and the first hit is returned as an absolute path.
QString findHelpPage(const QDir& current, const QString& programDir)
{
    QFileInfo here(current.filePath(QString::fromLatin1(kHelpPage)));
    if (here.isFile())
        return here.absoluteFilePath();
    QFileInfo installed(
        QDir::cleanPath(programDir + QStringLiteral("/" OCAT_HELP_DIR_FROM_BIN "/help.htm")));
    if (installed.isFile())
        return installed.absoluteFilePath();
    return {};
}

QString findHelpPage()
{
    return findHelpPage(QDir::current(), QCoreApplication::applicationDirPath());
}

bool openLink(QWidget* owner, const QUrl& url, const QString& failureMessage)
{
    bool opened = opener() ? opener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        Dialogs::message(owner, Dialogs::Kind::Error, failureMessage, QMessageBox::Ok,
                         Dialogs::Placement::NearCentre);
    return opened;
}

bool showHelp(QWidget* owner)
{
    // The same text serves when no page is found and when opening the found page fails.
    const QString failure = QCoreApplication::translate("ocat::help", "Can't find help/help.htm.");
    QString page = findHelpPage();
    if (page.isEmpty()) {
        Dialogs::message(owner, Dialogs::Kind::Error, failure, QMessageBox::Ok,
                         Dialogs::Placement::NearCentre);
        return false;
    }
    return openLink(owner, QUrl::fromLocalFile(page), failure);
}

void setOpener(Opener o) { opener() = std::move(o); }

} // namespace ocat::help
