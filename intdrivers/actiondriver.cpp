/*
 * Screens commands for RunAction, testing the driver name before the data, so a broadcast answers
 * true even without data.
 */
#include "intdrivers/actiondriver.h"

namespace korvel {

bool TActionDriver::ExecuteCmd(const QString &driverName, xml::Node data, QStringList &,
                               QStringList &)
{
    if (driverName.isEmpty())
        return true;
    if (!data)
        return false;
    return RunAction(xml::ReadString(data, "action").toLower(), data);
}

bool TActionDriver::SettingsChanged(const QString &) { return true; }

} // namespace korvel
