/*
 * Makes the event loop the place where exceptions stop: notify catches anything an event handler
 * throws, turns it into a message with messageFor, and shows it in an error box over the active
 * window, so the program keeps running.
 */
#include "Application.h"

#include "Dialogs.h"

#include <QWidget>

#include <exception>
#include <new>

namespace ocat {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

QString Application::messageFor(std::exception_ptr error)
{
    // Rethrowing picks the text by exception type: bad_alloc has its own text, other std
    // exceptions add what(), and anything else gets a generic line.
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return tr("Not enough memory to complete the operation.");
    } catch (const std::exception& e) {
        return tr("The operation failed: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return tr("The operation failed.");
    }
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        QString text = messageFor(std::current_exception());
        Dialogs::error(activeWindow(), text);
    }
    // Reached only after an exception, so the event counts as not handled.
    return false;
}

} // namespace ocat
