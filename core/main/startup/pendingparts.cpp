// Steps of start-up and shutdown that belong to subsystems this build does
// not have yet: the plug-in host.
//
// Each step does nothing. Where the configuration asks for the feature, it
// writes a status line saying that the feature is not available, so that a
// configuration never seems to have run what it did not. Each is replaced by
// a call into its subsystem when that subsystem joins the build.
#include "core/main/window/runboardermain.h"

#include "core/common/status.h"
#include "core/config/confignodes.h"

namespace korvel {

namespace {

void reportUnavailable(const QString &what)
{
    korvel::AddStatus(QStringLiteral("NOT AVAILABLE: ") + what);
}

} // namespace

// ---- Plug-in driver host

bool TRunboarderMain::CreateDriverList() { return true; }

bool TRunboarderMain::LoadPluginDrivers()
{
    const xml::Node settings = ConfigNodes ? ConfigNodes->DriverSettings : xml::Node();
    int count = 0;
    for (xml::Node driver : xml::Children(settings, "driver"))
        if (xml::ReadBool(driver, "active", true))
            ++count;
    if (count > 0)
        reportUnavailable(QStringLiteral("plug-in drivers; %1 not loaded").arg(count));
    return true;
}

void TRunboarderMain::UnloadPluginDrivers() {}


} // namespace korvel
