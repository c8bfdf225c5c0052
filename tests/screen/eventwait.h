#pragma once
// Runs the event loop until a condition holds, so timers fire and windows
// that close themselves are really deleted.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <functional>

namespace korvel::test {

inline void ProcessEventsAndDeletes()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        ProcessEventsAndDeletes();
    }
    return true;
}

// Lets events run for `ms` milliseconds.
inline void Pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        ProcessEventsAndDeletes();
}

} // namespace korvel::test
