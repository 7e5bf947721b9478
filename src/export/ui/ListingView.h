#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ocat {

// A read-only, unwrapped view of a listing that may run to millions of
// lines. It keeps the listing's own bytes and where each line starts, and
// decodes only the lines on screen, so filling it costs about a copy of the
// bytes, where a text document would lay out every line. Lines end in LF or
// CR LF; names are shown as UTF-8 where they are, each other byte as
// Windows-1252, one character per column as the listing counts them.
class ListingView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A place in the text: a line and a character column of that line as shown.
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        friend bool operator==(const Position&, const Position&) = default;
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    explicit ListingView(QWidget* parent = nullptr);

    void clear();
    // Room for what is about to be appended, so that filling the view copies
    // the listing once instead of again at every growth.
    void reserve(std::size_t bytes, std::size_t lines);
    // Appends whole lines. Call finishAppend() after the last block.
    void appendLines(std::string_view bytes);
    void finishAppend();

    const std::string& bytes() const { return m_text; }
    qsizetype lineCount() const { return static_cast<qsizetype>(m_lineStarts.size()); }
    QString lineText(qsizetype line) const;
    // The whole text, lines joined by CR LF.
    QString plainText() const;

    bool hasSelection() const { return m_anchor != m_cursor; }
    QString selectedText() const;
    void selectAll();
    void setSelection(Position anchor, Position cursor);
    Position selectionStart() const { return std::min(m_anchor, m_cursor); }
    Position selectionEnd() const { return std::max(m_anchor, m_cursor); }

    // Copies the selection to the clipboard; false when nothing is selected.
    bool copy() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::string_view lineBytes(qsizetype line) const;
    Position positionAt(const QPoint& viewportPoint) const;
    void updateScrollBars();
    int lineHeight() const;
    QString textBetween(Position from, Position to) const;

    std::string m_text;
    std::vector<std::size_t> m_lineStarts;
    std::size_t m_scanned = 0;     // bytes already split into lines
    std::size_t m_longestLine = 0; // bytes, for the horizontal range
    Position m_anchor;
    Position m_cursor;
};

} // namespace ocat
