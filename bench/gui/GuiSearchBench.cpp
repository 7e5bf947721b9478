// Times a search through every catalogue in the real main window: from the
// click on Search until the results list is filled, sorted and painted,
// without the deliberate delay before the search starts (the search window
// first shows itself).
//
//   ocat_gui_search_bench TEXT FILE.cdc... [--case-sensitive] [--folders-only]
//
// Prints "milliseconds cpu-milliseconds rows peak-rss-kib" on stdout (wall
// and process CPU time of the same span: on a loaded machine the CPU time is
// the steadier; the process's peak resident memory so far).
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

#include <QFile>

#include <clocale>
#include <ctime>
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
    auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    const double cpuStart = cpuMs();
    QElapsedTimer timer;
    timer.start();
    search->click();
    page->resultsView()->viewport()->repaint();
    QApplication::processEvents();
    double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6 -
                static_cast<double>(page->searchWindow()->startDelayMs());
    const double cpu = cpuMs() - cpuStart;
    // VmHWM: the peak resident set of the process, in KiB.
    long peakKib = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                peakKib = line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    std::printf("%.1f %.1f %d %ld\n", ms, cpu, page->results()->rowCount(), peakKib);
    return 0;
}
