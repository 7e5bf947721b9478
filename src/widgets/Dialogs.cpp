/*
 * All message boxes and file dialogs of the program go through these functions. A process-wide
 * SeamState lets tests queue answers and file names, which are used first in, first out before any
 * dialog is built, and every box or file dialog requested is recorded. In test mode with nothing
 * queued, no dialog appears: a box returns its negative answer, a file dialog returns an empty
 * list, and unanswered counts each case. Real dialogs run modally, with FocusKeeper and ClickGuard
 * in place around exec.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <deque>
#include <optional>

namespace ocat {

namespace {

// answers and fileNames are filled by the setNext functions; shown and shownFiles record each
// request; beeps and unanswered are counters that reset clears.
struct SeamState {
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QStringList> fileNames;
    QList<Dialogs::Shown> shown;
    QList<Dialogs::ShownFileDialog> shownFiles;
    bool testMode = false;
    int beeps = 0;
    int unanswered = 0;
};

SeamState& state()
{
    // A single instance is created on first use and shared by every call.
    static SeamState s;
    return s;
}

std::optional<QMessageBox::StandardButton> takeAnswer()
{
    auto& s = state();
    if (s.answers.empty())
        return std::nullopt;
    auto a = s.answers.front();
    s.answers.pop_front();
    return a;
}

std::optional<QStringList> takeFileNames()
{
    auto& s = state();
    if (s.fileNames.empty())
        return std::nullopt;
    QStringList names = s.fileNames.front();
    s.fileNames.pop_front();
    return names;
}

// The negative answer a box would give if dismissed.
QMessageBox::StandardButton negativeAnswer(QMessageBox::StandardButtons buttons)
{
    // Tried in this order: Cancel, then No, then Ok. So Yes|No|Cancel gives Cancel, Yes|No gives
    // No, and a set with none of the three gives NoButton.
    for (auto b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok})
        if (buttons.testFlag(b))
            return b;
    return QMessageBox::NoButton;
}

QMessageBox::Icon iconOf(Dialogs::Kind kind)
{
    switch (kind) {
    case Dialogs::Kind::Information:
        return QMessageBox::Information;
    case Dialogs::Kind::Warning:
        return QMessageBox::Warning;
    case Dialogs::Kind::Error:
        return QMessageBox::Critical;
    case Dialogs::Kind::Question:
        return QMessageBox::Question;
    }
    // Reached only for a value outside the enum's cases.
    return QMessageBox::NoIcon;
}

QString titleOf(Dialogs::Kind kind)
{
    switch (kind) {
    case Dialogs::Kind::Information:
        return QCoreApplication::translate("Dialogs", "Information");
    case Dialogs::Kind::Warning:
        return QCoreApplication::translate("Dialogs", "Warning");
    case Dialogs::Kind::Error:
        return QCoreApplication::translate("Dialogs", "Error");
    case Dialogs::Kind::Question:
        return QCoreApplication::translate("Dialogs", "Confirm");
    }
    return {};
}

// Gives the keyboard focus back to the widget that had it once a modal
// dialog closes; left alone, it often lands on the first tool button.
class FocusKeeper {
public:
    // QPointer becomes null if the widget is deleted while the dialog runs, and the destructor
    // then does nothing.
    FocusKeeper() : m_focus(QApplication::focusWidget()) {}
    ~FocusKeeper()
    {
        // A widget that is gone, disabled or hidden cannot take focus, so it is left alone.
        if (!m_focus || !m_focus->isEnabled() || !m_focus->isVisible())
            return;
        // The window is activated first so that the focus goes to a window that is active.
        m_focus->window()->activateWindow();
        m_focus->setFocus(Qt::OtherFocusReason);
    }
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    QPointer<QWidget> m_focus;
};

// A dialog opened by a press (a double-click's second press) would receive
// that press's release, and a release over a file row or a button can
// answer the dialog. Mouse releases and double-clicks reaching the dialog
// are dropped until a press has landed in it.
class ClickGuard : public QObject {
public:
    // The filter is installed on the whole application because mouse events go to the dialog's
    // child widgets, not to the dialog object.
    explicit ClickGuard(QWidget* dialog) : m_dialog(dialog) { qApp->installEventFilter(this); }
    ~ClickGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto type = event->type();
        // Once a press has been seen, every event passes unchanged.
        if (m_pressSeen ||
            (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
             type != QEvent::MouseButtonDblClick))
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only events aimed at widgets inside this dialog are considered.
        if (!widget || widget->window() != m_dialog)
            return false;
        // The first press is let through and opens the gate; a release or double-click that comes
        // before it returns true and is dropped.
        if (type == QEvent::MouseButtonPress) {
            m_pressSeen = true;
            return false;
        }
        return true;
    }

private:
    QWidget* m_dialog;
    bool m_pressSeen = false;
};

QWidget* topLevelOf(QWidget* owner)
{
    // With no owner, the active window is used, which may be null.
    if (owner)
        return owner->window();
    return QApplication::activeWindow();
}

// Runs a file dialog unless a test queued its result.
QStringList runFileDialog(QWidget* owner, QFileDialog::AcceptMode mode,
                          QFileDialog::FileMode fileMode, const QString& title,
                          const QString& start, const QString& filter, const QString& defaultSuffix)
{
    // Recorded before the queue is checked, so tests see every request, including those answered
    // from the queue.
    state().shownFiles.append({title, start, filter});
    // A queued result is returned as it stands; an empty list acts as a cancelled dialog.
    if (auto queued = takeFileNames())
        return *queued;
    if (state().testMode) {
        ++state().unanswered;
        return {};
    }
    QFileDialog dialog(topLevelOf(owner), title);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    if (fileMode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(defaultSuffix);
    QFileInfo startInfo(start);
    // When saving, a start that is not a folder is treated as a file path: "/home/u/a.ocs" opens
    // in "/home/u" with "a.ocs" filled in. A folder that does not exist counts as not a folder.
    if (!start.isEmpty() && !startInfo.isDir() && mode == QFileDialog::AcceptSave) {
        dialog.setDirectory(startInfo.absolutePath());
        dialog.selectFile(startInfo.fileName());
    } else if (!start.isEmpty()) {
        dialog.setDirectory(start);
    }
    FocusKeeper focus;
    ClickGuard guard(&dialog);
    // A rejected dialog gives an empty list, which the callers below turn into an empty name.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

void Dialogs::beep()
{
    // Counted and sounded on every call, in test mode too.
    ++state().beeps;
    QApplication::beep();
}

QPoint Dialogs::boxPosition(const QWidget* owner, Placement placement, const QSize& boxSize)
{
    const QWidget* top = owner ? owner->window() : nullptr;
    // Centres the box on the owner's screen, or on the primary screen if there is no owner. With
    // no screen at all, a 1024x768 area is used. A 400x200 box on a 1920x1080 screen at 0,0 lands
    // at (760, 440).
    if (placement == Placement::ScreenCentre || !top) {
        QScreen* screen = top ? top->screen() : QGuiApplication::primaryScreen();
        QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        return {area.left() + (area.width() - boxSize.width()) / 2,
                area.top() + (area.height() - boxSize.height()) / 2};
    }
    QRect g = top->frameGeometry();
    // Otherwise the top-left corner sits above and to the left of the window's centre; for a frame
    // at (100,100) of size 800x600, NearCentre gives (450, 350), and Convention gives (400, 250).
    int offset = placement == Placement::NearCentre ? 50 : 100;
    return {g.left() + g.width() / 2 - offset, g.top() + g.height() / 2 - offset};
}

QMessageBox::StandardButton Dialogs::message(QWidget* owner, Kind kind, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             Placement placement)
{
    beep();
    QMessageBox box(iconOf(kind), titleOf(kind), text, buttons, topLevelOf(owner));
    // Worked out before the queue is checked, so each record carries where the box would have
    // appeared.
    QPoint pos = boxPosition(owner, placement, box.sizeHint());
    // A queued answer is returned without checking that it is one of the buttons.
    if (auto queued = takeAnswer()) {
        state().shown.append({kind, text, *queued, pos});
        return *queued;
    }
    if (state().testMode) {
        ++state().unanswered;
        auto answer = negativeAnswer(buttons);
        state().shown.append({kind, text, answer, pos});
        return answer;
    }
    // Moving before exec marks the position as chosen, so the dialog does
    // not re-centre itself over its parent when shown.
    box.move(pos);
    FocusKeeper focus;
    ClickGuard guard(&box);
    auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    // Closing with Escape or the title bar can return a value that is not among the buttons; it is
    // mapped to the negative answer.
    if (answer == QMessageBox::NoButton || !buttons.testFlag(answer))
        answer = negativeAnswer(buttons);
    state().shown.append({kind, text, answer, pos});
    return answer;
}

void Dialogs::information(QWidget* owner, const QString& text)
{
    message(owner, Kind::Information, text, QMessageBox::Ok);
}

void Dialogs::warning(QWidget* owner, const QString& text)
{
    message(owner, Kind::Warning, text, QMessageBox::Ok);
}

void Dialogs::error(QWidget* owner, const QString& text)
{
    message(owner, Kind::Error, text, QMessageBox::Ok);
}

bool Dialogs::askYesNo(QWidget* owner, const QString& text)
{
    // Any answer other than Yes, including a test-mode No, gives false.
    return message(owner, Kind::Question, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QMessageBox::StandardButton Dialogs::askYesNoCancel(QWidget* owner, const QString& text)
{
    return message(owner, Kind::Question, text,
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

QStringList Dialogs::openFileNames(QWidget* owner, const QString& title, const QString& directory,
                                   const QString& filter, const QString& defaultSuffix)
{
    return runFileDialog(owner, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, title,
                         directory, filter, defaultSuffix);
}

QString Dialogs::openFileName(QWidget* owner, const QString& title, const QString& directory,
                              const QString& filter, const QString& defaultSuffix)
{
    QStringList names = runFileDialog(owner, QFileDialog::AcceptOpen, QFileDialog::ExistingFile,
                                      title, directory, filter, defaultSuffix);
    return names.isEmpty() ? QString() : names.first();
}

QString Dialogs::anyFileName(QWidget* owner, const QString& title, const QString& directory,
                             const QString& filter, const QString& defaultSuffix)
{
    // An open dialog in which the file does not have to exist.
    QStringList names = runFileDialog(owner, QFileDialog::AcceptOpen, QFileDialog::AnyFile, title,
                                      directory, filter, defaultSuffix);
    return names.isEmpty() ? QString() : names.first();
}

QString Dialogs::saveFileName(QWidget* owner, const QString& title, const QString& startPath,
                              const QString& filter, const QString& defaultSuffix)
{
    QStringList names = runFileDialog(owner, QFileDialog::AcceptSave, QFileDialog::AnyFile, title,
                                      startPath, filter, defaultSuffix);
    return names.isEmpty() ? QString() : names.first();
}

QString Dialogs::existingDirectory(QWidget* owner, const QString& title, const QString& directory)
{
    QStringList names = runFileDialog(owner, QFileDialog::AcceptOpen, QFileDialog::Directory, title,
                                      directory, {}, {});
    return names.isEmpty() ? QString() : names.first();
}

void Dialogs::setNextAnswer(QMessageBox::StandardButton answer)
{
    state().answers.push_back(answer);
}

void Dialogs::setNextFileName(const QString& fileName)
{
    // An empty name queues an empty list, which the dialog functions report as a cancel.
    state().fileNames.push_back(fileName.isEmpty() ? QStringList() : QStringList{fileName});
}

void Dialogs::setNextFileNames(const QStringList& fileNames)
{
    state().fileNames.push_back(fileNames);
}

void Dialogs::setTestMode(bool on) { state().testMode = on; }

void Dialogs::reset()
{
    // Clears the queues, records and counters, but keeps test mode as it was.
    bool testMode = state().testMode;
    state() = SeamState{};
    state().testMode = testMode;
}

const QList<Dialogs::Shown>& Dialogs::shownMessages() { return state().shown; }

QString Dialogs::lastShownText()
{
    return state().shown.isEmpty() ? QString() : state().shown.last().text;
}
const QList<Dialogs::ShownFileDialog>& Dialogs::shownFileDialogs() { return state().shownFiles; }
int Dialogs::beepCount() { return state().beeps; }
int Dialogs::unansweredCount() { return state().unanswered; }
// The number of queued answers that no box has used yet.
int Dialogs::pendingAnswers() { return static_cast<int>(state().answers.size()); }
int Dialogs::pendingFileNames() { return static_cast<int>(state().fileNames.size()); }

} // namespace ocat
