#pragma once
// Runs a form's start message, and with it the command loop, until the
// program ends. A guard ends the program after `timeoutMs`, so a test that
// hangs fails instead; true when the loop ended before the time-out.
#include "core/common/waits.h"
#include "core/main/window/runboardermain.h"
#include "core/main/window/windowevents.h"

#include <QCoreApplication>
#include <QTimer>

namespace korvel::test {

inline bool RunStartMessage(TRunboarderMain *form, int timeoutMs)
{
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        SetProgramEnding(true);
    });
    guard.start(timeoutMs);
    QCoreApplication::postEvent(form, new TWindowMessage(WM_STARTMAINLOOP));
    QCoreApplication::sendPostedEvents(form, WM_STARTMAINLOOP);
    return !timedOut;
}

} // namespace korvel::test
