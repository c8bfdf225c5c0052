#pragma once
// The analog-clock driver `analogclock`: puts a live clock into an icon
// when the icon's custom object is created, with the look that the object's
// `custom` element gives.
#include "core/drivers/drvgeneric.h"

namespace korvel {

class TAnalogClock;

class TDrvAnalogClock : public TDrvGeneric
{
public:
    explicit TDrvAnalogClock(xml::Node settings);

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                    QStringList &toStr) override;
    bool SettingsChanged(const QString &driverName) override;
};

// Sets the clock's look from the children of a `custom` element; children
// that are missing keep the defaults of a configured clock. `picPath` is the
// folder of relative picture paths.
void ReadClockLook(xml::Node custom, TAnalogClock &clock, const QString &picPath);

} // namespace korvel
