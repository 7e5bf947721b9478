#pragma once

#include "catalog/Catalog.h"
#include "catalog/TextFormat.h"
#include "covers/CoverLayout.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QPainter;
class QPagedPaintDevice;

namespace ocat {

// What one cover shows. Font sizes are in points at zoom 1.
struct CoverStyle {
    QString title;
    BodyTextMode mode = BodyTextMode::NoText;
    QFont titleFont;
    QColor titleColor = Qt::black;
    QFont bodyFont;
    QColor bodyColor = Qt::black;
    QColor background = Qt::white;
};

// The body lines of the last drawing, reused while `rebuild` is clear: they
// walk the whole tree, so redraws that cannot change them (a title edit, the
// start of a drag) skip that walk. Every drawing sets `rebuild` again.
struct BodyLineCache {
    QStringList lines;
    bool rebuild = true;
};

// What both covers are drawn from.
struct CoverSource {
    const Catalog* catalog = nullptr; // none: titles and marks only
    LocaleSeparators separators;
};

// "Courier New" where installed, else the system's monospaced face, which
// fontconfig picks when the family is missing.
QFont defaultCoverFont(double points, bool bold);

// The front page (booklet: two panels, fold in the middle) and the back page
// (tray card with a spine strip at each end), each with its crop and fold
// marks in the margin. Sizes and positions come from the frame alone, so the
// preview, the printer and a PDF share one layout.
void drawFrontCover(QPainter& painter, const CoverFrame& frame, const CoverStyle& style,
                    const CoverSource& source, BodyLineCache& lines);
void drawBackCover(QPainter& painter, const CoverFrame& frame, const CoverStyle& style,
                   SpineJustify justify, const CoverSource& source, BodyLineCache& lines);

// Both covers, front first, one page each at zoom 1 with the origin at the
// device's page corner (the printable area's corner on a printer that keeps
// margins). Body lines are built afresh. False when the device cannot be
// painted on.
bool paintCoverPages(QPagedPaintDevice& device, const CoverStyle& front, const CoverStyle& back,
                     SpineJustify justify, const CoverSource& source);

} // namespace ocat
