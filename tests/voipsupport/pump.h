#pragma once
// Lets the event loop run while a test waits for something to happen.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace korvel::test {

// Pumps events until `done` holds or `ms` milliseconds have passed.
template <class Pred>
bool PumpUntil(Pred done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace korvel::test
