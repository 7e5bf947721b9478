// ocat-covers: draws the covers of `ocat covers` into a PDF. A program of its
// own because it needs Qt's GUI and print modules, which ocat does not link.

#include "catalog/CatalogFile.h"
#include "covers/CoverJob.h"
#include "covers/ui/CoverPainter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <variant>

using namespace ocat;

namespace {

QString fromBytes(const std::string& bytes)
{
    const std::string text = displayUtf8(bytes);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

CoverStyle styleFor(const CoverJob& job, const std::string& title, BodyTextMode mode)
{
    CoverStyle s;
    s.title = fromBytes(title);
    s.mode = mode;
    // Courier New bold, 19 pixels high at 96 pixels per inch.
    s.titleFont = defaultCoverFont(14.25, true);
    if (job.bodyFont.empty()) {
        s.bodyFont = defaultCoverFont(job.bodySize, false);
    } else {
        s.bodyFont = QFont(QString::fromUtf8(job.bodyFont.data(),
                                             static_cast<qsizetype>(job.bodyFont.size())));
        s.bodyFont.setStyleHint(QFont::TypeWriter);
        s.bodyFont.setPointSizeF(job.bodySize);
    }
    return s;
}

// Qt's own notes (a missing runtime folder, font substitutions) are not the
// user's concern on a command line; only real failures get through.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "ocat: " << message.toLocal8Bit().constData() << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing is shown: never depend on (or wait for) a display server.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_ALL, "");

    const std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = parseCoverJob(args);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "ocat covers: " << *error << "\n" << kCoversUsage;
        return 2;
    }
    const CoverJob& job = std::get<CoverJob>(parsed);

    Catalog catalog;
    const IoResult loaded = loadCatalog(job.catalogPath, catalog);
    if (loaded.failed()) {
        std::cerr << "ocat: " << loaded.message << "\n";
        return 1;
    }
    if (loaded.status == IoResult::Status::Damaged)
        std::cerr << "ocat: warning: " << loaded.message << "\n";

    const CoverStyle front = styleFor(job, job.frontTitleOr(catalog.description), job.frontText);
    const CoverStyle back = styleFor(job, job.backTitleOr(catalog.description), job.backText);

    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("Orvane Catalog"));
        writer.setTitle(front.title);
        // The page corner is the covers' origin: no margins, as the print
        // window prints to a PDF file.
        writer.setPageLayout(QPageLayout(
            QPageSize(job.paper == CoverJob::Paper::Letter ? QPageSize::Letter : QPageSize::A4),
            QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
        CoverSource source{&catalog, LocaleSeparators::fromSystem()};
        if (!paintCoverPages(writer, front, back, job.justify, source)) {
            std::cerr << "ocat: " << cannotCreateMessage(job.outputPath) << "\n";
            return 1;
        }
    }
    const QByteArray& bytes = pdf.data();
    const IoResult written = writeFileAtomically(
        job.outputPath, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (written.failed()) {
        std::cerr << "ocat: " << written.message << "\n";
        return 1;
    }
    return loaded.ok() ? 0 : 1;
}
