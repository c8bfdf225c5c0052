// The plug-in driver host joined to the main form: made for each launch of
// a configuration, its plug-ins loaded and opened, closed and unloaded when
// the configuration closes.
#include "core/main/window/runboardermain.h"

#include "core/common/resstring.h"
#include "core/common/textformat.h"
#include "core/config/confignodes.h"
#include "core/drivers/drvmgr.h"

namespace korvel {

namespace {

// The progress handler for the time of loading and opening, gone again on
// every way out.
class OpenNotifyScope
{
public:
    OpenNotifyScope(TDriverList &host, TDrvOpenNotify notify)
        : m_host(host)
    {
        m_host.SetOnDriverOpen(std::move(notify));
    }
    ~OpenNotifyScope() { m_host.SetOnDriverOpen({}); }
    OpenNotifyScope(const OpenNotifyScope &) = delete;
    OpenNotifyScope &operator=(const OpenNotifyScope &) = delete;

private:
    TDriverList &m_host;
};

} // namespace

bool TRunboarderMain::CreateDriverList()
{
    TDriverHostSite site;
    site.appPath = ProgOptions->AppPath;
    site.queue = TheCmdQueue.get();
    site.driverSettings = [this] { return ConfigNodes ? ConfigNodes->DriverSettings : xml::Node(); };
    site.eventList = [this] { return ConfigNodes ? ConfigNodes->EventList : xml::Node(); };
    // Plug-ins report positions in pixels of the root window.
    site.mainClientRect = [this] {
        const qreal ratio = devicePixelRatioF();
        const QRect client(mapToGlobal(QPoint(0, 0)), size());
        return QRect(qRound(client.x() * ratio), qRound(client.y() * ratio), qRound(client.width() * ratio),
                     qRound(client.height() * ratio));
    };
    try {
        TheDriverList = MakeOwned<TDriverList>(std::move(site));
    } catch (const EDriverManager &e) {
        ShowErrorDialog(FormatText(gResString().GetString(QStringLiteral("err_drivercreate")), {e.message()}));
        return false;
    }
    PluginHost = TheDriverList.get();
    return true;
}

// Throws what the host throws: the launch shows it in its dialog.
bool TRunboarderMain::LoadPluginDrivers()
{
    if (!TheDriverList)
        return true;
    const OpenNotifyScope notify(*TheDriverList,
                                 [this](const TZRDriver &driver) { DriverOpenNotify(driver.FriendlyName()); });
    TheDriverList->LoadDrivers();
    TheDriverList->OpenDrivers();
    if (const xml::Node general = ConfigNodes ? ConfigNodes->InputGen : xml::Node())
        TheDriverList->SetAlwaysActive(xml::ReadBool(general, "sendalways", false));
    return true;
}

// From here on the engine has no host: the plug-ins are gone.
void TRunboarderMain::UnloadPluginDrivers()
{
    if (!TheDriverList)
        return;
    if (PluginHost == TheDriverList.get())
        PluginHost = nullptr;
    try {
        TheDriverList->CloseDrivers();
        TheDriverList->UnloadDrivers();
    } catch (...) {
    }
}

// Kiosk mode lets plug-in input through while the window is not active.
void TRunboarderMain::SetPluginAlwaysActive(bool on)
{
    if (TheDriverList)
        TheDriverList->SetAlwaysActive(on);
}

QString TRunboarderMain::PluginHostVersion() const
{
    return TheDriverList ? TheDriverList->Version() : QString();
}

} // namespace korvel
