// Internal actions that change the settings of running drivers. The new
// settings are merged into the driver's element of the user profile, where
// the driver reads them again.
#include "core/main/actions/intactions.h"

#include "core/config/confignodes.h"
#include "core/config/confmerge.h"
#include "core/drivers/drvmgr.h"
#include "core/drivers/intdriverlist.h"
#include "core/main/window/runboardermain.h"

namespace korvel {

namespace {

// Merges the command's `data` into the `driver` element of `settings` named
// by the command's `name`; with `clear` the element is emptied first. The
// element keeps its name and attributes, by which drivers find it again.
// Empty when the command or the element is missing; else the driver's name.
QString mergeDriverSettings(TIntAction &action, xml::Node settings)
{
    const xml::Node data = xml::Child(action.cmd, "data");
    const QString name = xml::ReadString(action.cmd, "name");
    if (!data || name.isEmpty() || !settings)
        return {};
    const xml::Node driver = xml::ChildByAttribute(settings, "driver", "name", name);
    if (!driver)
        return {};
    if (xml::ReadBool(action.cmd, "clear", false))
        xml::RemoveChildren(driver);
    MergeConfigNode(data, driver, NameList());
    return name;
}

} // namespace

// changeinternaldriver: the internal driver rereads its changed settings;
// its answer is the result.
bool ActChangeInternalDriver(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const QString name =
        mergeDriverSettings(action, form.ConfigNodes ? form.ConfigNodes->IntDriverSettings : xml::Node());
    if (name.isEmpty())
        return false;
    return form.TheIntDriverList && form.TheIntDriverList->SettingsChanged(name);
}

// changedriver: the plug-ins hear of the change through the driverchanged
// broadcast and read their settings again; a driver that is not loaded
// finds the new settings when it is. Plug-in threads read settings at any
// time: none reads while they change.
bool ActChangeDriver(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    QString name;
    {
        std::unique_lock<std::shared_mutex> changing;
        if (form.TheDriverList)
            changing = form.TheDriverList->LockSettingsForChange();
        name = mergeDriverSettings(action, form.ConfigNodes ? form.ConfigNodes->DriverSettings : xml::Node());
    }
    if (name.isEmpty())
        return false;
    form.BroadCastDriverChange(name);
    return true;
}

} // namespace korvel
