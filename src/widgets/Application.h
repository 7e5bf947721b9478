#pragma once

#include <QApplication>

namespace ocat {

// The GUI's application object. It is the error boundary of the event loop:
// an exception that an event handler lets through (an allocation failure,
// a length error from the standard library) is shown in an error box and
// the program goes on, instead of unwinding through Qt and ending it.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The text shown for an exception that reached the event loop.
    static QString messageFor(std::exception_ptr error);
};

} // namespace ocat
