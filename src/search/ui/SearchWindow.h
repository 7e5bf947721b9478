#pragma once

#include "search/SearchEngine.h"
#include "widgets/EventPump.h"

#include <QDialog>
#include <QRect>

#include <functional>

class QLineEdit;
class QPushButton;
class QTimer;

namespace ocat {

class ElidedLabel;
class Gauge;

// The small modal "Searching" window that hosts a running search: it shows
// the catalogue and folder being read, the gauge for a search through every
// catalogue, and the Stop button. It is shown once per search and lives as
// long as its owner.
//
// The search itself runs inside a one-shot timer that fires once the window
// is on screen, so the user sees the window before any work starts. The job
// is given an observer that processes pending events every ~20 ms: the
// window repaints and Stop acts while the search goes on. Escape and the
// close button act as Stop; the window closes when the job returns.
class SearchWindow : public QDialog {
    Q_OBJECT
public:
    using Job = std::function<void(SearchObserver& observer)>;

    explicit SearchWindow(QWidget* parent = nullptr);

    // Shows the window modally, runs the job once it is up and returns when
    // the job has ended (finished or stopped). beforeEvents runs before each
    // pass of event processing (and once at the end), so the caller can hand
    // over what the job collected in time for the repaint.
    void run(const Job& job, bool showGauge, const std::function<void()>& beforeEvents = {});

    bool stopRequested() const { return m_stopRequested; }
    // Milliseconds from the window's show to the start of the job (the
    // deliberate start delay), for measurements.
    qint64 startDelayMs() const { return m_startDelayMs; }
    // How long the job runs between passes of event processing (a test
    // shortens it so that a pass comes within a short search).
    void setEventIntervalMs(int ms) { m_eventIntervalMs = ms; }

    // Centred over the owner window; moved back only when its left (top)
    // edge would lie beyond the screen's width (height): a window only
    // partly off the screen stays where it is.
    static QPoint centredPosition(const QRect& owner, const QSize& own, const QRect& screen);

    static constexpr int kStartDelayMs = 100;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class SearchWindowObserver;
    void runJob();
    void requestStop() { m_stopRequested = true; }

    QPushButton* m_stop = nullptr;
    ElidedLabel* m_fileLabel = nullptr;
    ElidedLabel* m_pathEdit = nullptr;
    Gauge* m_gauge = nullptr;
    QTimer* m_oneShot = nullptr;

    const Job* m_job = nullptr;
    const std::function<void()>* m_beforeEvents = nullptr;
    bool m_stopRequested = false;
    bool m_running = false;
    qint64 m_startDelayMs = 0;
    qint64 m_shownAtMs = 0;
    int m_eventIntervalMs = EventPump::kIntervalMs;
};

} // namespace ocat
