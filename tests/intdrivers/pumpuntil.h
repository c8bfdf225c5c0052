#pragma once
// Handles events until a condition holds or the time is up.
#include "core/common/waits.h"

#include <QElapsedTimer>

namespace korvel::test {

template <class F>
bool PumpUntil(F done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        SleepWithMessages(10);
    return done();
}

} // namespace korvel::test
