#pragma once

#include <QList>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

namespace ocat {

// Every message box and file dialog of the program goes through here, so
// that GUI tests can queue the next answers instead of driving modal loops
// (the same idea as a "setNextAnswer" seam). Without queued answers the real
// dialogs are shown, unless test mode is on: then an unanswered dialog takes
// its negative answer (No / Cancel / no file) and is counted, so a test that
// forgot an answer fails instead of hanging.
class Dialogs {
public:
    enum class Kind { Information, Warning, Error, Question };

    // Where a box goes. Convention: its top-left corner at the owner window's
    // centre minus (100, 100). ScreenCentre: centred on the screen.
    // NearCentre: 50 pixels up and left of the owner window's centre.
    enum class Placement { Convention, ScreenCentre, NearCentre };

    // Every box is preceded by a beep.
    static void information(QWidget* owner, const QString& text);
    static void warning(QWidget* owner, const QString& text);
    static void error(QWidget* owner, const QString& text);
    // Confirmation with Yes and No; true for Yes.
    static bool askYesNo(QWidget* owner, const QString& text);
    // Confirmation with Yes, No and Cancel.
    static QMessageBox::StandardButton askYesNoCancel(QWidget* owner, const QString& text);
    static QMessageBox::StandardButton message(QWidget* owner, Kind kind, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               Placement placement = Placement::Convention);

    // File dialogs; an empty result means cancelled. filter uses Qt's form,
    // e.g. "CD Catalog (*.cdc)"; defaultSuffix without the dot.
    static QStringList openFileNames(QWidget* owner, const QString& title, const QString& directory,
                                     const QString& filter, const QString& defaultSuffix);
    static QString openFileName(QWidget* owner, const QString& title, const QString& directory,
                                const QString& filter, const QString& defaultSuffix);
    // An existing file or a new name, with no question about replacing it.
    static QString anyFileName(QWidget* owner, const QString& title, const QString& directory,
                               const QString& filter, const QString& defaultSuffix);
    // Asks before overwriting an existing file. startPath may name a file.
    static QString saveFileName(QWidget* owner, const QString& title, const QString& startPath,
                                const QString& filter, const QString& defaultSuffix);
    static QString existingDirectory(QWidget* owner, const QString& title,
                                     const QString& directory);

    // The sound that precedes every box (counted for tests).
    static void beep();

    // Top-left corner of a box of the given size by the placement rule.
    static QPoint boxPosition(const QWidget* owner, Placement placement, const QSize& boxSize);

    // ---- Test seam ----
    // Answers are taken first in, first out; each is used by one dialog.
    static void setNextAnswer(QMessageBox::StandardButton answer);
    // One file dialog's result: "" (or an empty list) cancels it.
    static void setNextFileName(const QString& fileName);
    static void setNextFileNames(const QStringList& fileNames);
    static void setTestMode(bool on);
    // Forgets queued answers, the record of shown dialogs and the counters.
    static void reset();

    struct Shown {
        Kind kind;
        QString text;
        QMessageBox::StandardButton answer;
        QPoint position; // where the box was (or would have been) placed
    };
    struct ShownFileDialog {
        QString title;
        QString start; // directory or start path
        QString filter;
    };
    static const QList<Shown>& shownMessages();
    // The text of the last message shown, "" when none was.
    static QString lastShownText();
    static const QList<ShownFileDialog>& shownFileDialogs();
    static int beepCount();
    // Dialogs that found no queued answer in test mode.
    static int unansweredCount();
    static int pendingAnswers();
    static int pendingFileNames();
};

} // namespace ocat
