#include "MainWindow.h"

#include <QAction>
#include <QKeySequence>
#include <QMenuBar>

namespace ocat {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("orvane Catalog"));
    resize(800, 600);
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setShortcut(QKeySequence::Quit);
    connect(exit, &QAction::triggered, this, &QWidget::close);
}

} // namespace ocat
