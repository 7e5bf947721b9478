#pragma once

#include "catalog/Progress.h"
#include "widgets/EventPump.h"

#include <QFrame>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressBar;

namespace ocat {

// The small borderless window shown while a catalogue loads or saves. It has
// no input and no way to stop the operation; label and bar keep what the
// last operation wrote until the next update.
class ProgressWindow : public QFrame {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* mainWindow);

    // Shows the window without waiting, centred over the main window.
    void showOverMain();
    void setLabelText(const QString& text);
    void setBarValue(int value);
    QString labelText() const;
    int barValue() const;

    // Centred over main, pulled back onto the screen when it would start
    // beyond the screen's right or bottom edge.
    static QPoint placement(const QRect& mainFrame, const QSize& ownSize, const QSize& screenSize);

private:
    QPointer<QWidget> m_main;
    QLabel* m_label;
    QProgressBar* m_bar;
};

// Adapts the core's progress reports to the progress window: "<verb> ... N%"
// and the bar at each update point, and pending events processed when the
// whole percentage changed, but not more often than about every 20 ms, so a
// million records still run at full speed. While it lives, the main window
// is shown and unavailable for input; the keyboard focus comes back to
// where it was.
class ProgressReporter : public ProgressObserver {
public:
    ProgressReporter(ProgressWindow* window, QWidget* mainWindow, QString verb);
    ~ProgressReporter() override;
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    void progress(double percent) override;
    int eventPasses() const { return m_pump.passes(); }

private:
    QPointer<ProgressWindow> m_window;
    QPointer<QWidget> m_main;
    QPointer<QWidget> m_focus;
    QString m_verb;
    EventPump m_pump;
    long long m_lastRounded = -1;
    long long m_lastWhole = 0;
    bool m_mainWasEnabled = true;
    bool m_mainWasActive = false;
};

} // namespace ocat
