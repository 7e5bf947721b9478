#include "SearchWindow.h"

#include "widgets/ElidedLabel.h"
#include "widgets/EventPump.h"
#include "widgets/Gauge.h"
#include "widgets/TextCodec.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <string>

namespace ocat {

// Adapts the engine's observer to the window. The engine calls it for every
// row and at most every 1,024 records (every folder of a loaded catalogue);
// it only remembers what it hears, and every ~20 ms shows the latest
// catalogue, folder and percentage and lets pending events through (where
// Stop is clicked). Reading the clock at every row would cost more than the
// search itself when most names match, so it looks only every few calls.
class SearchWindowObserver : public SearchObserver {
public:
    SearchWindowObserver(SearchWindow& window, const std::function<void()>* beforeEvents)
        : m_window(window), m_beforeEvents(beforeEvents),
          m_pump(EventPump::FirstPass::AfterInterval, window.m_eventIntervalMs)
    {
    }

    void catalogStarted(std::size_t, std::string_view caption) override
    {
        m_window.m_fileLabel->setText(decodeText(caption));
    }
    void currentFolder(std::string_view path) override
    {
        if (m_wantPath) {
            m_path.assign(path);
            m_wantPath = false;
            m_pathChanged = true;
        }
    }
    void progress(double percent) override { m_percent = static_cast<int>(percent); }
    bool stopRequested() const override
    {
        if (--m_countdown <= 0) {
            m_countdown = kCallsBetweenClockReads;
            if (m_pump.due())
                processEvents();
        }
        return m_window.m_stopRequested;
    }
    // Polls come ~10 ms apart here: the clock is read at every one, or the
    // window would wait 128 of them (over a second) between passes.
    bool stopRequestedWhileWaiting() const override
    {
        m_countdown = kCallsBetweenClockReads;
        if (m_pump.due())
            processEvents();
        return m_window.m_stopRequested;
    }

    // Shows the final state: the last folder and percentage heard.
    void finish() const
    {
        showState();
        if (m_beforeEvents && *m_beforeEvents)
            (*m_beforeEvents)();
    }

private:
    static constexpr int kCallsBetweenClockReads = 128;

    void showState() const
    {
        if (m_percent >= 0)
            m_window.m_gauge->setProgress(m_percent);
        if (m_pathChanged) {
            m_window.m_pathEdit->setText(decodeText(m_path));
            m_pathChanged = false;
        }
        m_wantPath = true;
    }
    void processEvents() const
    {
        showState();
        if (m_beforeEvents && *m_beforeEvents)
            (*m_beforeEvents)();
        m_pump.pump();
    }

    SearchWindow& m_window;
    const std::function<void()>* m_beforeEvents;
    mutable EventPump m_pump;
    mutable int m_countdown = kCallsBetweenClockReads;
    mutable std::string m_path;
    mutable bool m_wantPath = true;
    mutable bool m_pathChanged = false;
    int m_percent = -1; // none heard: the gauge keeps its value
};

SearchWindow::SearchWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TSearchForm"));
    setWindowTitle(tr("Searching"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    m_stop = new QPushButton(tr("Stop"), this);
    m_stop->setObjectName(QStringLiteral("Stop"));
    m_stop->setFixedSize(75, 25);
    m_stop->setAutoDefault(false);
    connect(m_stop, &QPushButton::clicked, this, &SearchWindow::requestStop);

    auto* fileCaption = new QLabel(tr("Filename:"), this);
    m_fileLabel = new ElidedLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("FileLabel"));
    m_fileLabel->setAccessibleName(tr("Catalog being searched"));
    m_fileLabel->setMinimumWidth(100);
    auto* folderCaption = new QLabel(tr("Folder:"), this);
    // A framed label rather than an edit box: a long path loses its middle,
    // so the drive and the deepest folder both stay in sight.
    m_pathEdit = new ElidedLabel(this);
    m_pathEdit->setObjectName(QStringLiteral("PathEdit"));
    m_pathEdit->setAccessibleName(tr("Folder being searched"));
    m_pathEdit->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_pathEdit->setAutoFillBackground(true);
    m_pathEdit->setBackgroundRole(QPalette::Base);
    m_pathEdit->setMinimumWidth(200);

    m_gauge = new Gauge(this);
    m_gauge->setObjectName(QStringLiteral("ProgressBar"));
    m_gauge->setAccessibleName(tr("Search progress"));
    m_gauge->setBackColor(palette().color(QPalette::Button));
    m_gauge->setMinimumSize(100, 17);
    m_gauge->setFixedHeight(17);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 10, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->addWidget(m_stop, 0, 0, 2, 1, Qt::AlignVCenter);
    grid->addWidget(fileCaption, 0, 1, Qt::AlignRight);
    grid->addWidget(m_fileLabel, 0, 2);
    grid->addWidget(m_gauge, 0, 3);
    grid->addWidget(folderCaption, 1, 1, Qt::AlignRight);
    grid->addWidget(m_pathEdit, 1, 2, 1, 2);
    // Widening the window widens the folder box and the gauge.
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);

    setMinimumWidth(445);
    resize(445, sizeHint().height());
    setFixedHeight(sizeHint().height());

    m_oneShot = new QTimer(this);
    m_oneShot->setObjectName(QStringLiteral("OneShot"));
    m_oneShot->setSingleShot(true);
    m_oneShot->setInterval(kStartDelayMs);
    connect(m_oneShot, &QTimer::timeout, this, &SearchWindow::runJob);
}

QPoint SearchWindow::centredPosition(const QRect& owner, const QSize& own, const QRect& screen)
{
    int left = owner.left() + owner.width() / 2 - own.width() / 2;
    int top = owner.top() + owner.height() / 2 - own.height() / 2;
    if (left > screen.right())
        left = screen.right() + 1 - own.width();
    if (top > screen.bottom())
        top = screen.bottom() + 1 - own.height();
    return {left, top};
}

void SearchWindow::run(const Job& job, bool showGauge, const std::function<void()>& beforeEvents)
{
    m_job = &job;
    m_beforeEvents = &beforeEvents;
    m_stopRequested = false;
    m_gauge->setVisible(showGauge);
    m_pathEdit->clear();
    exec();
    m_job = nullptr;
    m_beforeEvents = nullptr;
}

void SearchWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : this->screen();
    if (owner && screen)
        move(centredPosition(owner->frameGeometry(), frameGeometry().size(),
                             screen->geometry()));
    m_fileLabel->clear();
    m_shownAtMs = QDateTime::currentMSecsSinceEpoch();
    m_oneShot->start();
}

void SearchWindow::runJob()
{
    m_oneShot->stop();
    m_startDelayMs = QDateTime::currentMSecsSinceEpoch() - m_shownAtMs;
    if (m_job && *m_job && !m_running) {
        m_running = true;
        SearchWindowObserver observer(*this, m_beforeEvents);
        try {
            (*m_job)(observer);
        } catch (...) {
            // The modal loop must end even when the search fails.
            m_running = false;
            accept();
            throw;
        }
        observer.finish();
        m_running = false;
    }
    accept();
}

void SearchWindow::reject()
{
    // Escape is Stop: the window closes once the search has returned.
    requestStop();
}

void SearchWindow::closeEvent(QCloseEvent* event)
{
    requestStop();
    event->ignore();
}

} // namespace ocat
