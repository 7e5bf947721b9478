#include "CoverPainter.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

namespace ocat {

using namespace cover;

QFont defaultCoverFont(double points, bool bold)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

namespace {

int trunc(double v) { return static_cast<int>(v); }

// Fonts are sized in device pixels from the frame's resolution, so a preview
// image and a 1200 dpi page get the same proportions whatever dpi the paint
// device itself claims. Zero means "too small to draw".
int pointsToPixels(double points, int dpi) { return trunc(points * dpi / 72.0); }

// A font chosen by pixel size has no point size: read it at 96 per inch.
double pointsOf(const QFont& font)
{
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
}

void applyPixelSize(QPainter& painter, QFont font, int pixels)
{
    font.setPixelSize(std::max(pixels, 1));
    painter.setFont(font);
}

// The insert: filled with the cover's colour, a one-pixel black outline on
// its outermost pixels. The far edges are included (hence the + 1).
void drawInsert(QPainter& p, const CoverFrame& f, double width, double height, const QColor& fill)
{
    const int left = f.x(kMargin);
    const int top = f.y(kMargin);
    const int right = trunc(f.originX + f.scaleX * (width + kMargin) + 1); // exclusive
    const int bottom = trunc(f.originY + f.scaleY * (height + kMargin) + 1);
    if (right <= left || bottom <= top)
        return;
    p.fillRect(QRect(left, top, right - left, bottom - top), fill);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

void vline(QPainter& p, const CoverFrame& f, double u, double v1, double v2)
{
    p.drawLine(f.x(u), f.y(v1), f.x(u), f.y(v2));
}

void hline(QPainter& p, const CoverFrame& f, double v, double u1, double u2)
{
    p.drawLine(f.x(u1), f.y(v), f.x(u2), f.y(v));
}

// Dotted fold lines across the insert, continued as marks in the margin
// above and below it; the gaps between the dots are white.
void drawFolds(QPainter& p, const CoverFrame& f, double height, std::initializer_list<double> folds)
{
    p.setPen(QPen(Qt::black, 0, Qt::DotLine));
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::white);
    for (double u : folds) {
        vline(p, f, u, kMargin, kMargin + height);
        vline(p, f, u, 0, kMargin - kMarkGap);
        vline(p, f, u, kMargin + height + kMarkGap, 2 * kMargin + height);
    }
    p.setBackgroundMode(Qt::TransparentMode);
}

// Crop marks: the insert's edges continued into the margin, stopping short
// of the insert so the cut leaves no line on it.
void drawCropMarks(QPainter& p, const CoverFrame& f, double width, double height)
{
    p.setPen(QPen(Qt::black, 0, Qt::SolidLine));
    for (double u : {kMargin, width + kMargin}) {
        vline(p, f, u, 0, kMargin - kMarkGap);
        vline(p, f, u, kMargin + height + kMarkGap, 2 * kMargin + height);
    }
    for (double v : {kMargin, height + kMargin}) {
        hline(p, f, v, 0, kMargin - kMarkGap);
        hline(p, f, v, width + kMargin + kMarkGap, 2 * kMargin + width);
    }
}

// Text with its cell's top-left corner at (x, y); `opaque` fills the cell first.
void drawText(QPainter& p, int x, int y, const QString& text, const QColor& color,
              const QColor* opaque = nullptr)
{
    const QFontMetrics fm = p.fontMetrics();
    if (opaque)
        p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), *opaque);
    p.setPen(color);
    p.drawText(QPoint(x, y + fm.ascent()), text);
}

// A body line can be far wider than the page (thousands of narrow columns);
// only what can reach the device is handed to the text engine.
QString visiblePart(const QString& line, int x, int deviceWidth, int charWidth)
{
    const int room = deviceWidth - x;
    if (room <= 0)
        return {};
    // Glyphs from fallback fonts may be narrower than "Q": allow for half width.
    const qsizetype fit = room / std::max(1, charWidth / 2) + 2;
    return line.size() > fit ? line.left(fit) : line;
}

void buildLines(BodyLineCache& cache, const CoverSource& source, BodyTextMode mode,
                const BodyGrid& grid)
{
    cache.lines.clear();
    if (!source.catalog)
        return;
    for (const std::string& line : buildBodyLines(*source.catalog, mode, grid, source.separators))
        cache.lines.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

} // namespace

void drawFrontCover(QPainter& p, const CoverFrame& f, const CoverStyle& style,
                    const CoverSource& source, BodyLineCache& lines)
{
    const double W = kFrontWidth, H = kFrontHeight, M = kMargin;

    drawInsert(p, f, W, H, style.background);
    drawFolds(p, f, H, {W * 0.5 + M});
    drawCropMarks(p, f, W, H);

    // Title: centred on the front face; in the middle of it when there is no body.
    const int titlePixels = trunc(pointsToPixels(pointsOf(style.titleFont), f.dpiY) * f.zoom);
    int titleHeight = 0;
    if (titlePixels > 0) {
        applyPixelSize(p, style.titleFont, titlePixels);
        const QFontMetrics fm = p.fontMetrics();
        titleHeight = fm.height();
        const int x = trunc(f.originX + f.scaleX * (W * 0.75 + M) -
                            fm.horizontalAdvance(style.title) / 2);
        const int y = style.mode == BodyTextMode::NoText
                          ? trunc(f.originY + f.scaleY * (H * 0.5 + M) - titleHeight / 2)
                          : f.y(M + kMarkGap);
        drawText(p, x, y, style.title, style.titleColor, &style.background);
    }

    int y = trunc(titleHeight + f.originY + f.scaleY * (M + kMarkGap));
    int x = f.x(W * 0.5 + M + kMarkGap);

    const int bodyPoints = std::max(1, trunc(pointsOf(style.bodyFont) * f.zoom));
    applyPixelSize(p, style.bodyFont, pointsToPixels(bodyPoints, f.dpiY));
    const QFontMetrics fm = p.fontMetrics();
    const int charWidth = fm.horizontalAdvance(QLatin1Char('Q'));
    if (lines.rebuild)
        buildLines(lines, source, style.mode,
                   frontBodyGrid(f, y, charWidth, fm.height()));
    lines.rebuild = true;

    // The text runs down the front face, then once to the top of the inside
    // panel; what does not fit there runs on below the insert.
    const double insertBottom = f.originY + f.scaleY * (M + H);
    const int deviceWidth = p.device() ? p.device()->width() : 0;
    const int deviceHeight = p.device() ? p.device()->height() : 0;
    bool onLeftPanel = false;
    for (const QString& line : lines.lines) {
        if (y < deviceHeight)
            drawText(p, x, y, visiblePart(line, x, deviceWidth, charWidth), style.bodyColor,
                     &style.background);
        const int height = fm.height();
        y += height;
        if (!onLeftPanel && insertBottom < y + height) {
            x = f.x(M + kMarkGap);
            y = f.y(M + kMarkGap);
            onLeftPanel = true;
        }
    }
}

void drawBackCover(QPainter& p, const CoverFrame& f, const CoverStyle& style, SpineJustify justify,
                   const CoverSource& source, BodyLineCache& lines)
{
    const double W = kBackWidth, H = kBackHeight, M = kMargin, S = kSpineWidth;

    drawInsert(p, f, W, H, style.background);
    drawFolds(p, f, H, {M + S, M + W - S});
    drawCropMarks(p, f, W, H);

    const int titlePoints = trunc(pointsOf(style.titleFont) * f.zoom);
    const int titlePixels = pointsToPixels(titlePoints, f.dpiY);
    if (titlePixels > 0) {
        applyPixelSize(p, style.titleFont, titlePixels);
        const QFontMetrics fm = p.fontMetrics();
        const int width = fm.horizontalAdvance(style.title);
        const int height = fm.height();

        if (style.mode == BodyTextMode::NoText) {
            const int x = trunc(f.originX + f.scaleX * (W * 0.5 + M) - width / 2);
            const int y = trunc(f.originY + f.scaleY * (H * 0.5 + M) - height / 2);
            drawText(p, x, y, style.title, style.titleColor, &style.background);
        }

        // Spines: the left reads upward, the right downward; "Top" puts the
        // end of each text at the edge it names for the left strip.
        double leftY = 0, rightY = 0;
        switch (justify) {
        case SpineJustify::Top:
            leftY = f.originY + f.scaleY * (M + kBackInset) + width;
            rightY = f.originY + f.scaleY * (M + H - kBackInset) - width;
            break;
        case SpineJustify::Bottom:
            leftY = f.originY + f.scaleY * (M + H - kBackInset);
            rightY = f.originY + f.scaleY * (M + kBackInset);
            break;
        case SpineJustify::Center:
            leftY = f.originY + f.scaleY * (H * 0.5 + M) + width * 0.5;
            rightY = f.originY + f.scaleY * (H * 0.5 + M) - width * 0.5;
            break;
        }
        const int leftX = trunc(f.originX + f.scaleX * (S * 0.5 + M) - height * 0.5);
        const int rightX = trunc(f.originX + f.scaleX * (M + W - S * 0.5) + height * 0.5);

        p.save();
        p.translate(leftX, trunc(leftY));
        p.rotate(-90);
        drawText(p, 0, 0, style.title, style.titleColor);
        p.restore();
        p.save();
        p.translate(rightX, trunc(rightY));
        p.rotate(90);
        drawText(p, 0, 0, style.title, style.titleColor);
        p.restore();
    }

    const int bodyPoints = std::max(1, trunc(pointsOf(style.bodyFont) * f.zoom));
    applyPixelSize(p, style.bodyFont, pointsToPixels(bodyPoints, f.dpiY));
    const QFontMetrics fm = p.fontMetrics();
    const int charWidth = fm.horizontalAdvance(QLatin1Char('Q'));
    if (lines.rebuild)
        buildLines(lines, source, style.mode, backBodyGrid(f, charWidth, fm.height()));
    lines.rebuild = true;

    // One column, no clipping: lines that do not fit run on below the insert.
    const int x = f.x(M + S + kBackInset);
    int y = f.y(M + kBackInset);
    const int deviceWidth = p.device() ? p.device()->width() : 0;
    const int deviceHeight = p.device() ? p.device()->height() : 0;
    for (const QString& line : lines.lines) {
        if (y >= deviceHeight)
            break;
        drawText(p, x, y, visiblePart(line, x, deviceWidth, charWidth), style.bodyColor);
        y += fm.height();
    }
}

bool paintCoverPages(QPagedPaintDevice& device, const CoverStyle& front, const CoverStyle& back,
                     SpineJustify justify, const CoverSource& source)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const CoverFrame frame =
        CoverFrame::at(0, 0, device.logicalDpiX(), device.logicalDpiY(), 1);
    BodyLineCache lines;
    drawFrontCover(painter, frame, front, source, lines);
    if (!device.newPage()) {
        painter.end();
        return false;
    }
    drawBackCover(painter, frame, back, justify, source, lines);
    return painter.end();
}

} // namespace ocat
