#pragma once

#include <QMainWindow>

namespace ocat {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace ocat
