#include "ProgressWindow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include <cmath>

namespace ocat {

ProgressWindow::ProgressWindow(QWidget* mainWindow)
    : QFrame(mainWindow, Qt::Tool | Qt::FramelessWindowHint), m_main(mainWindow)
{
    setObjectName(QStringLiteral("LoadForm"));
    setWindowTitle(tr("Progress"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(2);
    setFixedSize(309, 82);
    setWindowModality(Qt::NonModal);

    m_label = new QLabel(QStringLiteral("Progresslabel"), this);
    m_label->setObjectName(QStringLiteral("Progresslabel"));
    m_label->move(123, 8);
    m_label->adjustSize();

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setAccessibleName(tr("Progress"));
    m_bar->setGeometry(10, 32, 289, 41);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
}

QPoint ProgressWindow::placement(const QRect& mainFrame, const QSize& ownSize,
                                 const QSize& screenSize)
{
    int left = mainFrame.left() + mainFrame.width() / 2 - ownSize.width() / 2;
    int top = mainFrame.top() + mainFrame.height() / 2 - ownSize.height() / 2;
    if (screenSize.width() < left)
        left = screenSize.width() - ownSize.width();
    if (screenSize.height() < top)
        top = screenSize.height() - ownSize.height();
    return {left, top};
}

void ProgressWindow::showOverMain()
{
    if (m_main) {
        QScreen* screen = m_main->screen();
        QSize screenSize = screen ? screen->geometry().size() : QSize(1 << 20, 1 << 20);
        move(placement(m_main->frameGeometry(), size(), screenSize));
    }
    show();
    raise();
}

void ProgressWindow::setLabelText(const QString& text)
{
    m_label->setText(text);
    m_label->adjustSize();
}

void ProgressWindow::setBarValue(int value) { m_bar->setValue(value); }
QString ProgressWindow::labelText() const { return m_label->text(); }
int ProgressWindow::barValue() const { return m_bar->value(); }

ProgressReporter::ProgressReporter(ProgressWindow* window, QWidget* mainWindow, QString verb)
    : m_window(window), m_main(mainWindow), m_verb(std::move(verb))
{
    // Disabling the window takes the keyboard focus away; it goes back where
    // it was when the work is done.
    m_focus = QApplication::focusWidget();
    if (m_main) {
        m_mainWasActive = m_main->isActiveWindow();
        m_mainWasEnabled = m_main->isEnabled();
        m_main->setEnabled(false);
    }
    if (m_window) {
        // A window of its own: it must not look disabled with the main window.
        m_window->setEnabled(true);
        m_window->showOverMain();
        // Let the window appear before the work starts.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

ProgressReporter::~ProgressReporter()
{
    if (m_window)
        m_window->hide();
    if (m_main) {
        m_main->setEnabled(m_mainWasEnabled);
        // Showing and hiding the progress window can take the activation along.
        if (m_mainWasActive)
            m_main->activateWindow();
    }
    if (m_focus && m_focus->isEnabled() && m_focus->isVisible())
        m_focus->setFocus(Qt::OtherFocusReason);
}

void ProgressReporter::progress(double percent)
{
    if (!m_window)
        return;
    // Whole-number percentage, halves away from zero, for the label; the
    // truncated value for the bar and for the "changed" test.
    auto rounded = static_cast<long long>(std::llround(percent));
    auto whole = static_cast<long long>(percent);
    // Label and bar only repaint when events are processed, so writing the
    // same values again would change nothing on screen.
    if (rounded != m_lastRounded) {
        m_lastRounded = rounded;
        m_window->setLabelText(m_verb + QStringLiteral(" ... ") + QString::number(rounded) +
                               QLatin1Char('%'));
    }
    if (whole != m_lastWhole) {
        m_lastWhole = whole;
        m_window->setBarValue(static_cast<int>(whole));
        m_pump.pump();
    }
}

} // namespace ocat
