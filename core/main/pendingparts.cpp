// Steps of start-up and shutdown that belong to subsystems this build does
// not have yet: the plug-in host, the screen objects, the menus and the
// browser frames.
//
// Each step does nothing. Where the configuration asks for the feature, it
// writes a status line saying that the feature is not available, so that a
// configuration never seems to have run what it did not. Each is replaced by
// a call into its subsystem when that subsystem joins the build.
#include "core/main/runboardermain.h"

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

// ---- Screen objects and menus

void TRunboarderMain::CreateScreenObjectLists() {}

void TRunboarderMain::CreateHistoryList() {}

bool TRunboarderMain::ShowMenu(xml::Node menu, bool)
{
    reportUnavailable(QStringLiteral("menus; menu \"") + xml::AttributeText(menu, "id")
                      + QStringLiteral("\" not shown"));
    return false;
}

// Browser frames are not built: no entry shows a browser object.
int TRunboarderMain::CurrentLinkOfEntry(xml::Node) const { return -1; }

} // namespace korvel
