// Times a search through every catalogue in the real main window: from the
// click on Search until the results list is filled, sorted and painted,
// without the deliberate delay before the search starts (the search window
// first shows itself).
//
//   ocat_gui_search_bench TEXT FILE.cdc... [--case-sensitive] [--folders-only]
//
// Prints "milliseconds rows" on stdout.
#include "mainwindow/MainWindow.h"
#include "search/ui/ResultsListModel.h"
#include "search/ui/SearchPage.h"
#include "search/ui/SearchWindow.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTreeView>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");
    QStringList args = QApplication::arguments();
    QString text;
    QStringList files;
    bool caseSensitive = false, foldersOnly = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--case-sensitive"))
            caseSensitive = true;
        else if (args[i] == QStringLiteral("--folders-only"))
            foldersOnly = true;
        else if (text.isNull())
            text = args[i];
        else
            files << args[i];
    }
    if (text.isEmpty() || files.isEmpty()) {
        std::fputs("usage: ocat_gui_search_bench TEXT FILE.cdc... [--case-sensitive] "
                   "[--folders-only]\n",
                   stderr);
        return 2;
    }
    ocat::MainWindow window;
    window.show();
    QApplication::processEvents();
    window.workspace()->addFiles(files);
    window.findChild<QAction*>(QStringLiteral("SearchToolBarButton"))->trigger();
    auto* page = window.findChild<ocat::SearchPage*>(QStringLiteral("SearchResultsTab"));
    auto check = [&](const char* name, bool on) {
        auto* box = window.findChild<QCheckBox*>(QString::fromLatin1(name));
        if (box->isChecked() != on)
            box->click();
    };
    check("AllfilesCheck", true);
    check("CaseSensitiveCheck", caseSensitive);
    check("FoldersOnlyCheck", foldersOnly);
    page->nameCombo()->setEditText(text);
    QApplication::processEvents();

    auto* search = window.findChild<QPushButton*>(QStringLiteral("SearchButton"));
    QElapsedTimer timer;
    timer.start();
    search->click();
    page->resultsView()->viewport()->repaint();
    QApplication::processEvents();
    double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6 -
                static_cast<double>(page->searchWindow()->startDelayMs());
    std::printf("%.1f %d\n", ms, page->results()->rowCount());
    return 0;
}
