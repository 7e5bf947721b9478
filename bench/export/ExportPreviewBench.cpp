// Times the export window's preview of a catalogue: from the press of
// "Preview >>" until the listing is complete and painted. The catalogue is
// loaded first, untimed, as the main window has it loaded already.
//
//   ocat_export_preview_bench FILE.cdc
//
// Prints four figures in milliseconds on stdout: wall time of the first
// press of "Preview >>", of a press of Update with the preview shown, and
// the process CPU time of each (steadier on a busy machine); on stderr the number of lines and how
// often the gauge was painted while the listing was made (the window kept
// repainting).
#include "catalog/CatalogFile.h"
#include "export/ui/ExportWindow.h"
#include "export/ui/ListingView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>

#include <clocale>
#include <ctime>
#include <cstdio>

namespace {
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");
    if (argc != 2) {
        std::fputs("usage: ocat_export_preview_bench FILE.cdc\n", stderr);
        return 2;
    }
    ocat::Catalog catalog;
    if (ocat::loadCatalog(argv[1], catalog).failed()) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    ocat::ExportWindow window(&main);
    window.setSource(&catalog, catalog.roots().front(), QString::fromLocal8Bit(argv[1]));
    window.show();
    QApplication::processEvents();
    auto* preview = window.findChild<ocat::ListingView*>(QStringLiteral("PreviewRichEdit"));
    PaintCounter gaugePaints;
    window.findChild<QWidget*>(QStringLiteral("PreivewGauge"))->installEventFilter(&gaugePaints);

    QElapsedTimer timer;
    double cpu0 = cpuMs();
    timer.start();
    window.findChild<QPushButton*>(QStringLiteral("PreviewButton"))->click();
    preview->viewport()->repaint();
    QApplication::processEvents();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const double cpu = cpuMs() - cpu0;
    // Again with the preview shown: Update alone.
    cpu0 = cpuMs();
    timer.restart();
    window.findChild<QPushButton*>(QStringLiteral("Update"))->click();
    preview->viewport()->repaint();
    QApplication::processEvents();
    const double updateMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const double updateCpu = cpuMs() - cpu0;
    std::printf("%.1f %.1f %.1f %.1f\n", ms, updateMs, cpu, updateCpu);
    std::fprintf(stderr, "%lld lines, gauge painted %d times\n", static_cast<long long>(preview->lineCount()),
                 gaugePaints.paints);
    return 0;
}
