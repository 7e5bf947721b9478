/*
 * Limits how often events are processed with one timer: an invalid timer (Immediate) makes the
 * first pump() run at once, and each pass restarts it.
 */
#include "EventPump.h"

#include <QCoreApplication>

namespace ocat {

EventPump::EventPump(FirstPass first, int intervalMs) : m_intervalMs(intervalMs)
{
    if (first == FirstPass::AfterInterval)
        m_sinceLastPass.start();
}

bool EventPump::due() const
{
    return !m_sinceLastPass.isValid() || m_sinceLastPass.elapsed() >= m_intervalMs;
}

bool EventPump::pump()
{
    if (!due())
        return false;
    ++m_passes;
    QCoreApplication::processEvents();
    m_sinceLastPass.start();
    return true;
}

} // namespace ocat
