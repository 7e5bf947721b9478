/*
 * Shows a listing as read-only text: the raw bytes stay in one buffer with a table of line start
 * offsets, and each line is decoded to a QString only when it is painted, hit-tested or copied.
 * Text arrives through reserve, any number of appendLines calls and then finishAppend, which
 * refreshes the scroll ranges and repaints; clear empties everything at once. The vertical scroll
 * bar counts lines and the horizontal one pixels. A selection is an anchor and a cursor, each a
 * line and a column in the decoded line, set by mouse, keys or the context menu and copied with
 * CRLF between lines.
 */
#include "export/ui/ListingView.h"

#include "catalog/TextFormat.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace ocat {
namespace {

// Left padding in pixels before each line's text; it is counted on both sides when the horizontal
// range is sized.
constexpr int kMargin = 2;

// One character per valid UTF-8 sequence and per other byte (as
// Windows-1252): the way the listing counted its column widths.
QString decodeLine(std::string_view bytes)
{
    // Bytes below 0x80 read the same in Latin-1 and UTF-8, so an all-ASCII line converts in one
    // call.
    bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        // Each step takes the unit characterLength reports: a longer sequence decodes as UTF-8,
        // and a single high byte maps through cp1252CodePoint to one character, so a column in the
        // QString matches a column the listing counted.
        const std::size_t n = characterLength(bytes);
        const auto first = static_cast<unsigned char>(bytes.front());
        if (n > 1)
            out += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(n));
        else if (first < 0x80)
            out += QLatin1Char(static_cast<char>(first));
        else
            out += QChar(static_cast<char16_t>(cp1252CodePoint(first)));
        bytes.remove_prefix(n);
    }
    return out;
}

} // namespace

ListingView::ListingView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Strong focus lets the copy and select-all shortcuts, Home and End reach keyPressEvent after
    // a click or Tab.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void ListingView::clear()
{
    // Resetting m_scanned and the start table makes the next appendLines begin a fresh table at
    // offset 0; unlike appendLines, this refreshes the scroll bars and repaints straight away.
    m_text.clear();
    m_lineStarts.clear();
    m_scanned = 0;
    m_longestLine = 0;
    m_anchor = m_cursor = {};
    updateScrollBars();
    viewport()->update();
}

void ListingView::reserve(std::size_t bytes, std::size_t lines)
{
    m_text.reserve(bytes);
    m_lineStarts.reserve(lines);
}

void ListingView::appendLines(std::string_view bytes)
{
    // Only bytes past m_scanned are searched, so repeated appends stay linear. No repaint or
    // scroll update happens here: finishAppend must follow the batch. m_longestLine counts bytes,
    // not characters.
    if (bytes.empty())
        return;
    m_text.append(bytes);
    const char* text = m_text.data();
    const std::size_t size = m_text.size();
    std::size_t at = m_scanned;
    // A start is recorded here on the first append, or when the previous append ended with a
    // newline, since the loop records a start only when bytes follow the newline. Example:
    // "a\nb\n" records 0 and 2; a later "c" records 4 because text[3] is '\n'.
    if (m_lineStarts.empty() || (at > 0 && text[at - 1] == '\n'))
        m_lineStarts.push_back(at);
    while (at < size) {
        const void* nl = std::memchr(text + at, '\n', size - at);
        if (!nl)
            break;
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - text);
        m_longestLine = std::max(m_longestLine, end - m_lineStarts.back());
        at = end + 1;
        // A trailing newline adds no empty last line.
        if (at < size)
            m_lineStarts.push_back(at);
    }
    // The unended line is measured from its start; if a later append extends it, it is measured
    // again from the same start.
    if (at < size) // an unended last line
        m_longestLine = std::max(m_longestLine, size - m_lineStarts.back());
    m_scanned = size;
}

void ListingView::finishAppend()
{
    updateScrollBars();
    viewport()->update();
}

std::string_view ListingView::lineBytes(qsizetype line) const
{
    const auto i = static_cast<std::size_t>(line);
    const std::size_t start = m_lineStarts[i];
    // A line ends at the next line's start or the buffer's end; a final LF and then a CR are
    // dropped, so LF and CRLF listings give the same text.
    std::size_t end = i + 1 < m_lineStarts.size() ? m_lineStarts[i + 1] : m_text.size();
    if (end > start && m_text[end - 1] == '\n')
        --end;
    if (end > start && m_text[end - 1] == '\r')
        --end;
    return std::string_view(m_text).substr(start, end - start);
}

QString ListingView::lineText(qsizetype line) const
{
    if (line < 0 || line >= lineCount())
        return {};
    return decodeLine(lineBytes(line));
}

QString ListingView::textBetween(Position from, Position to) const
{
    QString out;
    // Columns are clamped to each decoded line's length; lines are joined with CRLF, with none
    // after the last, and lines past lineCount are skipped.
    for (qsizetype line = from.line; line <= to.line && line < lineCount(); ++line) {
        const QString text = lineText(line);
        const qsizetype begin = line == from.line ? std::min(from.column, text.size()) : 0;
        const qsizetype end = line == to.line ? std::min(to.column, text.size()) : text.size();
        if (line > from.line)
            out += QLatin1String("\r\n");
        out += QStringView(text).mid(begin, std::max<qsizetype>(0, end - begin));
    }
    return out;
}

QString ListingView::plainText() const
{
    if (m_lineStarts.empty())
        return {};
    // The end is the last line's decoded length, so the whole text is included.
    return textBetween({0, 0}, {lineCount() - 1, lineText(lineCount() - 1).size()});
}

QString ListingView::selectedText() const
{
    return hasSelection() ? textBetween(selectionStart(), selectionEnd()) : QString();
}

void ListingView::setSelection(Position anchor, Position cursor)
{
    m_anchor = anchor;
    m_cursor = cursor;
    viewport()->update();
}

void ListingView::selectAll()
{
    if (m_lineStarts.empty())
        return;
    setSelection({0, 0}, {lineCount() - 1, lineText(lineCount() - 1).size()});
}

bool ListingView::copy() const
{
    if (!hasSelection())
        return false;
    QApplication::clipboard()->setText(selectedText());
    return true;
}

// At least 1, so the divisions by line height in scrolling, painting and hit-testing never divide
// by zero.
int ListingView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

void ListingView::updateScrollBars()
{
    const int lh = lineHeight();
    const int visible = std::max(1, viewport()->height() / lh);
    QScrollBar* v = verticalScrollBar();
    // The value is the index of the top line. Example: 100 lines, a 300-pixel viewport and
    // 15-pixel lines give 20 visible and a range of 0 to 80.
    v->setRange(0, static_cast<int>(std::max<qsizetype>(0, lineCount() - visible)));
    v->setPageStep(visible);
    v->setSingleStep(1);

    const QFontMetrics fm = fontMetrics();
    const int charWidth = fm.averageCharWidth() > 0 ? fm.averageCharWidth() : 8;
    // Width is estimated from bytes times average character width: 120 bytes at 7 pixels plus 4
    // gives 844, so a 600-pixel viewport gets a range of 0 to 244. The clamp keeps it within int.
    const qint64 wide = static_cast<qint64>(m_longestLine) * charWidth + 2 * kMargin;
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, static_cast<int>(std::clamp<qint64>(wide - viewport()->width(), 0, 1 << 30)));
    h->setPageStep(viewport()->width());
    h->setSingleStep(charWidth);
}

void ListingView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ListingView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateScrollBars();
}

void ListingView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QPalette pal = palette();
    p.fillRect(viewport()->rect(), pal.color(QPalette::Window));
    if (m_lineStarts.empty())
        return;
    const QFontMetrics fm = fontMetrics();
    const int lh = lineHeight();
    const qsizetype first = verticalScrollBar()->value();
    // The extra line draws the partly visible row at the bottom.
    const qsizetype last = std::min(lineCount() - 1, first + viewport()->height() / lh + 1);
    const int x = kMargin - horizontalScrollBar()->value();
    const Position selFrom = selectionStart();
    const Position selTo = selectionEnd();
    p.setPen(pal.color(QPalette::WindowText));
    for (qsizetype line = first; line <= last; ++line) {
        const int y = static_cast<int>(line - first) * lh;
        const QString text = lineText(line);
        p.drawText(x, y + fm.ascent(), text);
        if (!hasSelection() || line < selFrom.line || line > selTo.line)
            continue;
        const qsizetype from = line == selFrom.line ? std::min(selFrom.column, text.size()) : 0;
        const qsizetype to = line == selTo.line ? std::min(selTo.column, text.size()) : text.size();
        // Highlight edges come from measuring the text prefixes, so they line up with proportional
        // fonts too.
        const int x0 = x + fm.horizontalAdvance(text.left(from));
        int x1 = x + fm.horizontalAdvance(text.left(to));
        if (line < selTo.line) // the line end is selected too
            x1 += fm.horizontalAdvance(QLatin1Char(' '));
        if (x1 <= x0)
            continue;
        p.fillRect(QRect(x0, y, x1 - x0, lh), pal.color(QPalette::Highlight));
        p.save();
        p.setPen(pal.color(QPalette::HighlightedText));
        // The selected part is drawn again in the highlighted text colour over the fill.
        p.drawText(x0, y + fm.ascent(), text.mid(from, to - from));
        p.restore();
    }
}

ListingView::Position ListingView::positionAt(const QPoint& point) const
{
    if (m_lineStarts.empty())
        return {};
    const qsizetype line =
        std::clamp<qsizetype>(verticalScrollBar()->value() + point.y() / lineHeight(), 0, lineCount() - 1);
    const QString text = lineText(line);
    const QFontMetrics fm = fontMetrics();
    // The click lands on the nearest character boundary: with 8-pixel characters and a target of
    // 13, the first (13 ≥ 4) and second (13 ≥ 12) are passed and column 2 is returned.
    const int target = point.x() - kMargin + horizontalScrollBar()->value();
    int advance = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int w = fm.horizontalAdvance(text.at(i));
        if (target < advance + w / 2)
            return {line, i};
        advance += w;
    }
    return {line, text.size()};
}

void ListingView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Position at = positionAt(event->position().toPoint());
    // Shift keeps the existing anchor and moves only the cursor end.
    if (event->modifiers() & Qt::ShiftModifier)
        setSelection(m_anchor, at);
    else
        setSelection(at, at);
}

void ListingView::mouseMoveEvent(QMouseEvent* event)
{
    // Moves without the left button held are ignored.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past the edge scrolls, so a selection can grow beyond the screen.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    setSelection(m_anchor, positionAt(point));
}

void ListingView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_lineStarts.empty())
        return;
    const Position at = positionAt(event->position().toPoint());
    setSelection({at.line, 0}, {at.line, lineText(at.line).size()});
}

void ListingView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Home:
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        // End reaches the last page but leaves the horizontal position as it is.
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    default:
        // Arrow and page keys fall through to the base class's scrolling.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ListingView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);
    // Copy is enabled only with a selection, and Select All only when there is at least one line.
    copyAction->setEnabled(hasSelection());
    QAction* all = menu.addAction(tr("Select &All"), this, [this] { selectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_lineStarts.empty());
    menu.exec(event->globalPos());
}

} // namespace ocat
