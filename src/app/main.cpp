#include "mainwindow/MainWindow.h"
#include "settings/ui/WindowSettings.h"
#include "mainwindow/OpenFiles.h"
#include "widgets/Application.h"

#include "BuildInfo.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

const char kUsage[] =
    "usage: orvane-catalog [FILE.cdc... | FILE.ocs]\n"
    "\n"
    "Orvane Catalog, the disc cataloguer. Catalogues given are added to the list\n"
    "of open catalogues and the first is loaded; a session file is opened.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "The command-line tool ocat reads the same files without a display.\n";

const char kNoDisplay[] = "orvane-catalog: no display found, so no window can be opened.\n";
const char kDisplayAdvice[] =
    "Start it from a desktop session (or over \"ssh -X\"). To run it without a screen,\n"
    "set QT_QPA_PLATFORM=offscreen. The command-line tool ocat works anywhere:\n"
    "see \"ocat --help\" or \"man ocat\".\n";

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Qt reports a display it cannot reach with a fatal message that suggests
// reinstalling the program; say what is really wrong instead.
QtMessageHandler g_qtHandler = nullptr;

void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && message.contains(QStringLiteral("platform plugin"))) {
        std::fputs("orvane-catalog: the display could not be opened, so no window can be shown.\n",
                   stderr);
        std::fputs(kDisplayAdvice, stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_qtHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--version") {
            std::fputs("orvane-catalog " OCAT_VERSION "\n", stdout);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    bool platformChosen = isSet("QT_QPA_PLATFORM");
    for (int i = 1; i < argc && !platformChosen; ++i)
        platformChosen = std::strcmp(argv[i], "-platform") == 0;
    if (!platformChosen && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        std::fputs(kNoDisplay, stderr);
        std::fputs(kDisplayAdvice, stderr);
        return 1;
    }

    g_qtHandler = qInstallMessageHandler(startupMessage);
    ocat::Application app(argc, argv);
    qInstallMessageHandler(g_qtHandler);
    QApplication::setApplicationName(QStringLiteral("orvane Catalog"));
    QApplication::setApplicationVersion(QStringLiteral(OCAT_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Orvane Software"));
    QIcon icon;
    for (int size : {32, 48, 256})
        icon.addFile(QStringLiteral(":/about/icon%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    // The desktop entry's name, so Wayland compositors find its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane-catalog"));
    // The core formats sizes, dates and collates names with the C library's
    // locale (separators from LC_NUMERIC and LC_TIME, order from LC_COLLATE).
    std::setlocale(LC_ALL, "");
    // Outside a desktop session Qt knows no icon theme; the lists' folder,
    // file and catalogue pictures look best from a full one.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    ocat::MainWindow window;
    window.setSettingsStore(std::make_unique<ocat::SettingsStore>());
    window.show();
    // Files given (by the user or by the desktop opening one) are opened once
    // the window is on screen, so a long load shows its progress over it.
    QStringList files = QApplication::arguments().mid(1);
    files.removeOne(QStringLiteral("--"));
    if (!files.isEmpty()) {
        ocat::FilesToOpen sorted = ocat::sortFilesToOpen(files, QDir::current());
        QMetaObject::invokeMethod(
            &window, [&window, sorted] { window.openFiles(sorted); }, Qt::QueuedConnection);
    }
    return QApplication::exec();
}
