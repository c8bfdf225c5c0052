/*
 * Turns the `driver` elements of the settings into driver objects and passes commands to them by
 * name. A name is mapped to a kind, and the kind is both the key of the factory map and the index
 * of the driver's slot in the list. Factories must therefore be registered before LoadDrivers
 * runs. Loading is all or nothing: an error part-way frees what was created and is thrown on.
 * Commands reach one slot by name, broadcasts go through the slots in kind order.
 */
#include "core/drivers/intdriverlist.h"

#include "core/common/resstring.h"
#include "core/common/textformat.h"

#include <QHash>

namespace korvel {

namespace {

struct KindName
{
    const char *name;
    TIntDrvType kind;
};

// The names are not always the enumerators' own: "asr" selects dtLoqASR and "clocktimer"
// dt24Timer.
constexpr KindName kKindNames[] = {
    {"skype", TIntDrvType::dtSkype},       {"webpic", TIntDrvType::dtWebPic},
    {"video", TIntDrvType::dtVideo},       {"analogclock", TIntDrvType::dtAnalogClock},
    {"sip", TIntDrvType::dtSIP},           {"display", TIntDrvType::dtDisplay},
    {"timer", TIntDrvType::dtTimer},       {"rss", TIntDrvType::dtRSS},
    {"asr", TIntDrvType::dtLoqASR},        {"clocktimer", TIntDrvType::dt24Timer},
    {"runprog", TIntDrvType::dtRunProg},
};

// Drivers are freed in this order (it differs from the kind order).
constexpr TIntDrvType kFreeOrder[] = {
    TIntDrvType::dtSkype,  TIntDrvType::dtWebPic, TIntDrvType::dtVideo,
    TIntDrvType::dtAnalogClock, TIntDrvType::dtSIP, TIntDrvType::dtDisplay,
    TIntDrvType::dtTimer,  TIntDrvType::dtRSS,    TIntDrvType::dtLoqASR,
    TIntDrvType::dt24Timer, TIntDrvType::dtRunProg,
};

QHash<int, IntDriverFactory> &factories()
{
    // Being local, the map is built on first use, so even a static initialiser elsewhere can
    // register a factory.
    static QHash<int, IntDriverFactory> map;
    return map;
}

QString errorText(const char *tag, const QString &name)
{
    return FormatText(gResString().GetString(QString::fromLatin1(tag)), {name});
}

} // namespace

TIntDrvType IntDriverKind(const QString &name)
{
    for (const KindName &k : kKindNames)
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.kind;
    return TIntDrvType::dtNone;
}

// Stored as UTF-8, which message() decodes again.
EIntDrvException::EIntDrvException(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

void RegisterIntDriverFactory(TIntDrvType kind, IntDriverFactory factory)
{
    // A second factory for the same kind replaces the first.
    factories().insert(int(kind), std::move(factory));
}

void UnregisterIntDriverFactory(TIntDrvType kind) { factories().remove(int(kind)); }

TIntDriverList::TIntDriverList(TSendRef sendRef, TSendCmd sendCmd)
    : m_sendRef(std::move(sendRef))
    , m_sendCmd(std::move(sendCmd))
{
}

// Left to itself, the array would destroy its slots from last to first instead of in kFreeOrder.
TIntDriverList::~TIntDriverList() { freeDrivers(); }

bool TIntDriverList::LoadDrivers(xml::Node settings)
{
    if (!settings || m_loaded)
        return false;
    try {
        for (xml::Node d : xml::Children(settings, "driver")) {
            if (!xml::ReadBool(d, "active", true))
                continue;
            const QString name = xml::AttributeText(d, "name");
            if (OnLoading)
                OnLoading(name);
            const TIntDrvType kind = IntDriverKind(name);
            const auto factory = factories().constFind(int(kind));
            if (kind == TIntDrvType::dtNone || factory == factories().constEnd())
                throw EIntDrvException(errorText("err_drv_notfound", name));
            std::unique_ptr<TDrvGeneric> &slot = m_drivers[size_t(kind)];
            if (slot)
                throw EIntDrvException(errorText("err_drv_aloaded", name));
            // Filling the slot at once lets a second element of the same kind, even as "RSS" after
            // "rss", fail the check above.
            slot = (*factory)(d);
            if (!slot)
                throw EIntDrvException(errorText("err_drv_notfound", name));
            // These are set only after the factory returns, so a driver's constructor cannot use
            // them; SendHeldCmd must be assigned before LoadDrivers.
            slot->SendRefCall = m_sendRef;
            slot->SendCmd = m_sendCmd;
            slot->SendHeldCmd = SendHeldCmd;
        }
    } catch (...) {
        // m_loaded is still false here, so loading may be tried again.
        freeDrivers();
        throw;
    }
    // Settings without an active driver count as loaded too.
    m_loaded = true;
    return true;
}

bool TIntDriverList::UnLoadDrivers()
{
    if (!m_loaded)
        return false;
    // isLoaded() still answers true while the drivers are being destroyed.
    freeDrivers();
    m_loaded = false;
    return true;
}

void TIntDriverList::freeDrivers()
{
    for (TIntDrvType kind : kFreeOrder) {
        // The slot is cleared before the driver goes, so nothing that the
        // destructor triggers can reach a half-destroyed driver.
        std::unique_ptr<TDrvGeneric> doomed = std::move(m_drivers[size_t(kind)]);
        doomed.reset();
    }
}

TDrvGeneric *TIntDriverList::driver(TIntDrvType kind) const
{
    // For dtNone this is null, as LoadDrivers never fills slot 0.
    return m_drivers[size_t(kind)].get();
}

TDrvGeneric *TIntDriverList::find(const QString &driverName) const
{
    const TIntDrvType kind = IntDriverKind(driverName);
    return kind == TIntDrvType::dtNone ? nullptr : driver(kind);
}

bool TIntDriverList::ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                                QStringList &toStr)
{
    TDrvGeneric *d = find(driverName);
    return d && d->ExecuteCmd(driverName, data, fromStr, toStr);
}

bool TIntDriverList::SettingsChanged(const QString &driverName)
{
    TDrvGeneric *d = find(driverName);
    return d && d->SettingsChanged(driverName);
}

bool TIntDriverList::IsDriverLoaded(const QString &driverName) const
{
    return find(driverName) != nullptr;
}

void TIntDriverList::BroadcastMessage(xml::Node broadcast, const QStringList &globalFrom,
                                      const QStringList &globalTo)
{
    if (!broadcast)
        return;
    QStringList from = globalFrom;
    QStringList to = globalTo;
    // Slots 1 to 11; the drivers share one pair of copies.
    for (size_t k = size_t(TIntDrvType::dtSkype); k < KindCount; ++k)
        if (TDrvGeneric *d = m_drivers[k].get())
            d->ExecuteCmd(QString(), broadcast, from, to);
}

} // namespace korvel
