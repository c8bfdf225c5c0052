// Steps of start-up and shutdown that belong to subsystems this build does
// not have yet: the command queue and loop, the event lists, the plug-in
// host, the screen objects, the menus and most screen settings.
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

// True when the configuration root has a list of that name.
bool hasRootList(const xml::Document *configuration, std::string_view name)
{
    return configuration && xml::Child(xml::Root(*configuration), name);
}

} // namespace

// ---- Command queue and loop

void TRunboarderMain::CreateCmdQueue() {}

void TRunboarderMain::ClearCmdQueue() {}

void TRunboarderMain::RunCommandLoop()
{
    reportUnavailable(QStringLiteral("command loop; no commands are run"));
}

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

// ---- Screen objects, frame and menus

void TRunboarderMain::CreateScreenObjectLists() {}

void TRunboarderMain::CreateHistoryList() {}

void TRunboarderMain::CreateTempNodeList(xml::Node) {}

void TRunboarderMain::CreateFrame() {}

void TRunboarderMain::StopFrameColorTimer() {}

void TRunboarderMain::ApplyFrameSettings(int, TColor, TColor, bool) {}

bool TRunboarderMain::ShowMenu(xml::Node menu, bool)
{
    reportUnavailable(QStringLiteral("menus; menu \"") + xml::AttributeText(menu, "id")
                      + QStringLiteral("\" not shown"));
    return false;
}

// ---- Event lists and pause

bool TRunboarderMain::RunEarlyStartUpList()
{
    if (hasRootList(TheConfiguration.get(), "earlystartlist"))
        reportUnavailable(QStringLiteral("event lists; earlystartlist not run"));
    return true;
}

bool TRunboarderMain::RunStartUpList()
{
    if (hasRootList(TheConfiguration.get(), "startlist"))
        reportUnavailable(QStringLiteral("event lists; startlist not run"));
    return true;
}

bool TRunboarderMain::RunShutDownList()
{
    if (hasRootList(TheConfiguration.get(), "stoplist"))
        reportUnavailable(QStringLiteral("event lists; stoplist not run"));
    return true;
}

bool TRunboarderMain::SetPauseMode(bool, const QString &reason)
{
    reportUnavailable(QStringLiteral("pause mode; not entered (") + reason + QLatin1Char(')'));
    return false;
}

// ---- Screen settings and status dump

// Of the screen settings only the window's visibility is applied: without a
// `screen` element the window keeps its defaults and stays hidden.
void TRunboarderMain::SetScreenDetails()
{
    const xml::Node screen = ConfigNodes ? ConfigNodes->ScreenSettings : xml::Node();
    if (!screen)
        return;
    reportUnavailable(QStringLiteral("screen settings; only the window's visibility is applied"));
    if (xml::ReadBool(screen, "invisible", false))
        hide();
    else
        show();
}

bool TRunboarderMain::SaveStatusDump()
{
    reportUnavailable(QStringLiteral("status dump; not written"));
    return false;
}

} // namespace korvel
