// Times loading a catalogue in the real main window: from the click on its
// entry until the folder tree shows its first folder with that folder's files.
//
//   ocat_gui_load_bench FILE.cdc [MORE.cdc...] [--show SECONDS] [--expand]
//
// Prints the milliseconds on stdout. With --show the window stays up that
// long after loading (for screenshots under Xvfb). With --expand it also
// times Expand All and Collapse All of the tree (to stderr).
#include "mainwindow/MainWindow.h"
#include "workspace/Workspace.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QStringList files;
    int showSeconds = -1;
    bool expand = false;
    QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--expand"))
            expand = true;
        else if (args[i] == QStringLiteral("--show") && i + 1 < args.size())
            showSeconds = args[++i].toInt();
        else
            files << args[i];
    }
    if (files.isEmpty()) {
        std::fputs(
            "usage: ocat_gui_load_bench FILE.cdc [MORE.cdc...] [--show SECONDS] [--expand]\n",
            stderr);
        return 2;
    }
    ocat::MainWindow window;
    window.show();
    QApplication::processEvents();
    ocat::Workspace* workspace = window.workspace();
    workspace->addFiles(files);
    auto* cats = window.findChild<QTreeView*>(QStringLiteral("CatsView"));
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("FileTree"));
    QElapsedTimer timer;
    timer.start();
    cats->selectionModel()->setCurrentIndex(cats->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
    workspace->loadEntry(0);
    // The tree is on screen once the pending paint has run.
    tree->repaint();
    QApplication::processEvents();
    std::printf("%.1f\n", static_cast<double>(timer.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
    if (tree->model()->rowCount() == 0 && workspace->catalog().empty()) {
        std::fputs("nothing loaded\n", stderr);
        return 1;
    }
    if (expand) {
        for (const char* name : {"ExpandAll1", "CollapseAll1"}) {
            auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
            QElapsedTimer t;
            t.start();
            action->trigger();
            tree->repaint();
            QApplication::processEvents();
            std::fprintf(stderr, "%s: %.1f ms\n", name,
                         static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
    }
    if (showSeconds < 0)
        return 0;
    QTimer::singleShot(showSeconds * 1000, &app, &QApplication::quit);
    return QApplication::exec();
}
