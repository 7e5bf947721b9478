#pragma once

#include <QElapsedTimer>

namespace ocat {

// Keeps the one GUI thread responsive during a long core operation: the
// operation calls pump() at its update points, and pending events are
// processed only when about 20 ms have passed since the last pass, so the
// window repaints and Stop/Cancel work while a million records still run
// at full speed. Every long operation of the program goes through one.
class EventPump {
public:
    static constexpr int kIntervalMs = 20;

    enum class FirstPass { AfterInterval, Immediate };
    explicit EventPump(FirstPass first = FirstPass::AfterInterval, int intervalMs = kIntervalMs);

    // Processes pending events if the interval has passed; true when it did.
    bool pump();
    // Whether the next pump() would process events.
    bool due() const;
    int passes() const { return m_passes; }

private:
    QElapsedTimer m_sinceLastPass;
    int m_intervalMs = kIntervalMs;
    int m_passes = 0;
};

} // namespace ocat
