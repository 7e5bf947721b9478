#pragma once

#include <QDialog>

namespace ocat {

// The about window: the program's name and version, the feedback address,
// and buttons for the web site, the help page and closing. Fixed size; each
// showing is centred over the main window and kept on the screen.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* mainWindow);

    // Top-left corner for a window of ownSize centred over mainFrame, moved
    // inside screen where it would stick out (a start before the screen's
    // left or top edge goes to that edge).
    static QPoint placement(const QRect& mainFrame, const QSize& ownSize, const QRect& screen);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openWebSite();
    void writeFeedback();
};

} // namespace ocat
