#include "mainwindow/MainWindow.h"
#include "widgets/Application.h"

#include <QIcon>
#include <clocale>

int main(int argc, char** argv)
{
    ocat::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane Catalog"));
    QApplication::setOrganizationName(QStringLiteral("Orvane Software"));
    // The core formats sizes, dates and collates names with the C library's
    // locale (separators from LC_NUMERIC and LC_TIME, order from LC_COLLATE).
    std::setlocale(LC_ALL, "");
    // Outside a desktop session Qt knows no icon theme; the lists' folder,
    // file and catalogue pictures look best from a full one.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    ocat::MainWindow window;
    window.show();
    return QApplication::exec();
}
