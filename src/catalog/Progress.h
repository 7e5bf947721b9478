#pragma once

namespace ocat {

// Long core operations report through this. The GUI adapts it to its progress
// window and event processing; tests and the CLI use the default (silent) one.
class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    // percent is the exact fraction done, 0 <= percent < 100, at the
    // operation's own update points.
    virtual void progress(double percent) { (void)percent; }
    // Polled by operations that can stop early (scan, search).
    virtual bool stopRequested() const { return false; }
};

} // namespace ocat
