#include "widgets/Gauge.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace ocat {
namespace {

// A rectangle as the drawing rules state it: right and bottom lie just
// outside it.
struct Box {
    int left, top, right, bottom;
    QRect rect() const { return {left, top, right - left, bottom - top}; }
};

int floorToInt(double v) { return static_cast<int>(std::floor(v)); }

// Points on the dial: cos(pi/2) is not exactly 0 in doubles, and a plain
// floor would tilt the upright needle and open a gap in the full pie.
int dialCoordinate(double v) { return floorToInt(v + 1e-9); }

// The outline of an ellipse or pie bounded by b: QPainter strokes one pixel
// past the right and bottom of the rectangle it is given, so shrink it by one.
QRectF outlineRect(const Box& b) { return QRectF(b.left, b.top, b.right - b.left - 1, b.bottom - b.top - 1); }

// A pie slice of the ellipse bounded by b, drawn counter-clockwise from the
// radial through (x1, y1) to the one through (x2, y2); equal radials give
// the whole ellipse.
void drawPie(QPainter& p, const Box& b, double x1, double y1, double x2, double y2)
{
    const double cx = (b.left + b.right) / 2.0;
    const double cy = (b.top + b.bottom) / 2.0;
    auto degrees = [&](double x, double y) { return std::atan2(cy - y, x - cx) * 180.0 / std::numbers::pi; };
    const double start = degrees(x1, y1);
    double span = degrees(x2, y2) - start;
    while (span <= 0.0) // equal radials: the whole ellipse
        span += 360.0;
    p.drawPie(outlineRect(b), static_cast<int>(std::lround(start * 16.0)), static_cast<int>(std::lround(span * 16.0)));
}

QImage blackImage(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

} // namespace

Gauge::Gauge(QWidget* parent) : QWidget(parent)
{
    // Every pixel is painted each time, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
}

int Gauge::percentDone() const
{
    const double span = static_cast<double>(m_max) - static_cast<double>(m_min);
    if (span == 0.0)
        return 0;
    return floorToInt((static_cast<double>(m_progress) - m_min) * 100.0 / span);
}

void Gauge::repaintNow()
{
    if (isVisible())
        repaint();
}

void Gauge::setProgress(int value)
{
    if (value < m_min)
        value = m_min;
    if (value > m_max)
        value = m_max;
    if (value == m_progress)
        return;
    const int oldPercent = percentDone();
    m_progress = value;
    if (percentDone() != oldPercent)
        repaintNow();
}

void Gauge::addProgress(int delta)
{
    const long long sum = static_cast<long long>(m_progress) + delta;
    setProgress(static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX)));
    repaintNow();
}

void Gauge::setMinValue(int value)
{
    if (value == m_min)
        return;
    if (value > m_max) {
        const QString text = QString::asprintf(qPrintable(tr("Value must be between %d and %d")), -2147483647,
                                               m_max - 1);
        throw GaugeRangeError(text.toStdString());
    }
    m_min = value;
    if (m_progress < value)
        m_progress = value;
    repaintNow();
}

void Gauge::setMaxValue(int value)
{
    if (value == 0)
        return;
    if (value < m_min) {
        const QString text = QString::asprintf(qPrintable(tr("Value must be between %d and %d")), m_min + 1,
                                               2147483647);
        throw GaugeRangeError(text.toStdString());
    }
    m_max = value;
    if (m_progress > value)
        m_progress = value;
    repaintNow();
}

void Gauge::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    repaintNow();
}

void Gauge::setShowText(bool show)
{
    if (show == m_showText)
        return;
    m_showText = show;
    repaintNow();
}

void Gauge::setBorder(Border border)
{
    if (border == m_border)
        return;
    m_border = border;
    repaintNow();
}

void Gauge::setForeColor(const QColor& color)
{
    if (color == m_foreColor)
        return;
    m_foreColor = color;
    repaintNow();
}

void Gauge::setBackColor(const QColor& color)
{
    if (color == m_backColor)
        return;
    m_backColor = color;
    repaintNow();
}

QImage Gauge::picture() const
{
    const QSize size(width(), height());
    if (size.isEmpty())
        return {};
    const bool framed = m_border == Border::Single;
    const Box r = framed ? Box{1, 1, width() - 1, height() - 1} : Box{0, 0, width(), height()};
    const int percent = percentDone();
    const QColor color = palette().color(QPalette::Window);

    // The picture is drawn on black and combined exclusive-or onto a black
    // image; what stays black outside the paint rectangle is the frame.
    QImage image = blackImage(size);
    QImage overlay = blackImage(size);
    {
        QPainter p(&overlay);
        p.setPen(QPen(m_foreColor, 1));
        p.setBrush(m_foreColor);
        switch (m_kind) {
        case Kind::Text:
            p.fillRect(r.rect(), m_backColor);
            break;
        case Kind::HorizontalBar:
        case Kind::VerticalBar: {
            const int w = r.right - r.left + 1;
            const int h = r.bottom - r.top + 1;
            p.fillRect(r.rect(), m_backColor);
            if (m_kind == Kind::HorizontalBar) {
                int fill = floorToInt(percent * 0.01 * w);
                if (fill > w)
                    fill = w;
                // The right edge is the fill length itself, not an offset from
                // the rectangle's left: the bar has always been drawn so.
                if (fill > 0)
                    p.fillRect(Box{r.left, r.top, fill, h}.rect(), m_foreColor);
            } else {
                int fill = floorToInt(percent * 0.01 * h);
                if (fill >= h)
                    fill = h - 1;
                if (fill > 0)
                    p.fillRect(Box{r.left, h - fill, w, h}.rect(), m_foreColor);
            }
            break;
        }
        case Kind::Pie: {
            int w = r.right - r.left;
            int h = r.bottom - r.top;
            if (framed) {
                ++w;
                ++h;
            }
            const Box bounds{r.left, r.top, w, h};
            p.fillRect(r.rect(), color);
            p.setBrush(m_backColor);
            p.drawEllipse(outlineRect(bounds));
            if (percent > 0) {
                p.setBrush(m_foreColor);
                const int middleX = w / 2;
                const int middleY = h / 2;
                const double a = (percent * 0.02 + 0.5) * std::numbers::pi;
                drawPie(p, bounds, dialCoordinate((1.0 - std::cos(a)) * middleX),
                        dialCoordinate((1.0 - std::sin(a)) * middleY), middleX, 0);
            }
            break;
        }
        case Kind::Needle: {
            const int x = r.left;
            const int y = r.top;
            int w = r.right - r.left;
            int h = r.bottom - r.top;
            if (framed) {
                ++w;
                ++h;
            }
            p.fillRect(r.rect(), color);
            p.setBrush(m_backColor);
            drawPie(p, Box{x, y, w, 2 * h - 1}, x + w, r.bottom - 1, x, r.bottom - 1);
            p.drawLine(x, r.bottom, x + w, r.bottom);
            if (percent > 0) {
                const int middleX = width() / 2;
                const double a = percent * 0.01 * std::numbers::pi;
                p.drawLine(middleX, r.bottom - 1, dialCoordinate((1.0 - std::cos(a)) * middleX),
                           dialCoordinate((1.0 - std::sin(a)) * (r.bottom - 1)));
            }
            break;
        }
        }
    }
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.drawImage(0, 0, overlay);
    }
    if (m_showText) {
        const QString text = QString::number(percent) + QLatin1Char('%');
        QImage textImage = blackImage(size);
        {
            QPainter p(&textImage);
            // Grey edge pixels would not invert cleanly.
            QFont textFont = font();
            textFont.setStyleStrategy(QFont::NoAntialias);
            p.setFont(textFont);
            p.setPen(Qt::white);
            const QFontMetrics metrics(textFont);
            const int x = (r.right - r.left + 1 - metrics.horizontalAdvance(text)) / 2;
            const int y = (r.bottom - r.top + 1 - metrics.height()) / 2;
            p.setClipRect(r.rect());
            p.drawText(QRect(x, y, metrics.horizontalAdvance(text) + 1, metrics.height()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        // Exclusive-or with white inverts whatever lies under each glyph pixel.
        QPainter p(&image);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.drawImage(0, 0, textImage);
    }
    return image;
}

void Gauge::paintEvent(QPaintEvent*)
{
    // One copy of a finished picture: nothing half-drawn ever reaches the screen.
    const QImage image = picture();
    QPainter p(this);
    p.drawImage(0, 0, image);
}

} // namespace ocat
