/*
 * Turns a QLabel into a focusable link that emits clicked on a left-button release inside it or on
 * Space, Return or Enter, and underlines it while it has the focus.
 */
#include "LinkLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace ocat {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    setPalette(p);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release still inside the label counts, so dragging off it before letting go cancels
    // the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        // Returning without calling QLabel leaves the key accepted, so it does not reach the
        // dialog, where Return or Enter would also press the default button.
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

// Underlined while it has the focus, so the keyboard user sees where it is.
void LinkLabel::focusInEvent(QFocusEvent* event)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QLabel::focusInEvent(event);
}

void LinkLabel::focusOutEvent(QFocusEvent* event)
{
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    QLabel::focusOutEvent(event);
}

} // namespace ocat
