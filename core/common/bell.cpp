/*
 * Keeps one replaceable bell function for the process and rings it, falling back to the
 * QApplication beep while that function is empty.
 */
#include "core/common/bell.h"

#include <QApplication>

#include <utility>

namespace korvel {

namespace {

SystemBell &installedBell()
{
    static SystemBell bell;
    return bell;
}

bool platformBell(int)
{
    // With only a QCoreApplication or QGuiApplication the cast gives null and nothing rings.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    QApplication::beep();
    return true;
}

} // namespace

SystemBell SetSystemBell(SystemBell bell)
{
    return std::exchange(installedBell(), std::move(bell));
}

bool SystemBeep(int soundType)
{
    const SystemBell &bell = installedBell();
    return bell ? bell(soundType) : platformBell(soundType);
}

} // namespace korvel
