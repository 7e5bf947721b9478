/*
 * Paints the text itself, elided in the middle to the width left after margin and indent, and lets
 * layouts shrink the label to zero width.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace ocat {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::displayedText() const
{
    // Indent counts on both sides; a negative indent counts as none, and a negative width as zero.
    int width = contentsRect().width() - 2 * margin() - 2 * std::max(indent(), 0);
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(width, 0));
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    hint.setWidth(0);
    return hint;
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          displayedText(), foregroundRole());
}

} // namespace ocat
