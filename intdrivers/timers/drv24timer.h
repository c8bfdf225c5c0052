#pragma once
// The clock-time timer driver (`clocktimer`): named timers from its
// settings, each a set of times of day with one command per time, run day
// after day on a thread of their own once `starttimers` was given.
#include "intdrivers/actiondriver.h"
#include "intdrivers/timers/clocktimer.h"

#include <memory>
#include <vector>

namespace korvel {

class TDrv24Timer : public TActionDriver
{
public:
    // `clock` gives the wall-clock time (tests set it; empty: the system's).
    explicit TDrv24Timer(xml::Node settings, TClockTimer::Clock clock = {});
    // Stops every thread.
    ~TDrv24Timer() override;

    // Rebuilds the timers of the settings, stopped.
    bool SettingsChanged(const QString &driverName) override;

    TClockTimer *FindTimer(const QString &id) const;
    int TimerCount() const { return int(TimerList.size()); }

protected:
    bool RunAction(const QString &action, xml::Node data) override;

private:
    void AddTimersFromXML(xml::Node node, bool fromSettings);
    TClockTimer &FindOrCreateTimer(const QString &id);
    bool StartTimers();
    bool StopTimers();
    bool RunTimeSliceEvents();

    xml::Node mysettings;
    TClockTimer::Clock m_clock;
    std::vector<std::unique_ptr<TClockTimer>> TimerList;
};

} // namespace korvel
