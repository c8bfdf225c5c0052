/*
 * Keeps a list of named clock timers and turns three actions into calls on all of them. The
 * constructor and SettingsChanged both fill the list from the settings; a timer with points then
 * runs its own thread from `starttimers` until `stoptimers`. `runtimesliceevents` needs no thread:
 * it sends the command of the slice that holds the present moment.
 */
#include "intdrivers/timers/drv24timer.h"

namespace korvel {

TDrv24Timer::TDrv24Timer(xml::Node settings, TClockTimer::Clock clock)
    : TActionDriver(settings)
    , mysettings(settings)
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); })
{
    SettingsChanged(QString());
}

TDrv24Timer::~TDrv24Timer()
{
    // Every thread ends before any timer goes.
    for (const auto &timer : TimerList)
        timer->KillTimerThread();
    TimerList.clear();
}

bool TDrv24Timer::RunAction(const QString &action, xml::Node)
{
    if (action == u"starttimers")
        return StartTimers();
    if (action == u"stoptimers")
        return StopTimers();
    if (action == u"runtimesliceevents")
        return RunTimeSliceEvents();
    return false;
}

bool TDrv24Timer::SettingsChanged(const QString &)
{
    // Walked from the back: erase returns the position after the removed timer, and the next
    // decrement lands on the one before it.
    for (auto it = TimerList.end(); it != TimerList.begin();) {
        --it;
        if ((*it)->FromSettings)
            it = TimerList.erase(it);
    }
    AddTimersFromXML(mysettings, true);
    return true;
}

void TDrv24Timer::AddTimersFromXML(xml::Node node, bool fromSettings)
{
    for (xml::Node timer : xml::Children(node, "timer")) {
        const QString id = xml::AttributeText(timer, "id");
        if (id.isEmpty())
            continue;
        // A repeated id finds the timer made earlier, and the later element replaces its points.
        TClockTimer &info = FindOrCreateTimer(id);
        info.FromSettings = fromSettings;
        info.SetTimerNode(timer);
    }
}

TClockTimer *TDrv24Timer::FindTimer(const QString &id) const
{
    if (id.isEmpty())
        return nullptr;
    for (const auto &timer : TimerList)
        if (xml::SameText(timer->Timerid(), id))
            return timer.get();
    return nullptr;
}

TClockTimer &TDrv24Timer::FindOrCreateTimer(const QString &id)
{
    if (TClockTimer *found = FindTimer(id))
        return *found;
    // The timer gets the address of SendCmd, not a copy, so a handler set after the constructor
    // made the timers is still used.
    TimerList.push_back(std::make_unique<TClockTimer>(id, &SendCmd, m_clock));
    return *TimerList.back();
}

bool TDrv24Timer::StartTimers()
{
    bool allArmed = true;
    // The call stands left of `&&`, so one timer that fails to arm does not keep later ones from
    // starting.
    for (const auto &timer : TimerList)
        allArmed = timer->MakeTimerThread() && allArmed;
    return allArmed;
}

bool TDrv24Timer::StopTimers()
{
    for (const auto &timer : TimerList)
        timer->KillTimerThread();
    return true;
}

bool TDrv24Timer::RunTimeSliceEvents()
{
    for (const auto &timer : TimerList) {
        if (timer->PointCount() == 0)
            continue;
        // With points at 8:00 and 20:00, a call at 9:30 sends the 8:00 command and then makes
        // 20:00 current.
        timer->SetCurrentPointIndex();
        if (SendCmd)
            SendCmd(timer->CurrentCommand(), {QStringLiteral("%timerid%")}, {timer->Timerid()});
        timer->SetNextPointIndex();
    }
    return true;
}

} // namespace korvel
