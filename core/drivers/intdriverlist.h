#pragma once
// The drivers built into the program: at most one of each kind, created from
// the configuration's `internaldriversettings`, reached by name.
#include "core/drivers/drvgeneric.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>

namespace korvel {

// The kinds in their fixed order; broadcasts visit loaded drivers in it.
enum class TIntDrvType {
    dtNone,
    dtSkype,
    dtWebPic,
    dtVideo,
    dtAnalogClock,
    dtSIP,
    dtDisplay,
    dtTimer,
    dtRSS,
    dtLoqASR,
    dt24Timer,
    dtRunProg,
};

// The kind that a configuration name (ignoring case) selects; dtNone if none.
TIntDrvType IntDriverKind(const QString &name);

// The list's own errors; the message is already the user's text.
class EIntDrvException : public std::runtime_error
{
public:
    explicit EIntDrvException(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Makes the driver of one kind from its settings element. A kind without a
// factory is not supported by this build.
using IntDriverFactory = std::function<std::unique_ptr<TDrvGeneric>(xml::Node settings)>;
void RegisterIntDriverFactory(TIntDrvType kind, IntDriverFactory factory);
void UnregisterIntDriverFactory(TIntDrvType kind);

class TIntDriverList
{
public:
    // The callbacks installed in every driver that this list creates.
    TIntDriverList(TSendRef sendRef, TSendCmd sendCmd);
    ~TIntDriverList();
    TIntDriverList(const TIntDriverList &) = delete;
    TIntDriverList &operator=(const TIntDriverList &) = delete;

    // Creates the drivers of the active `driver` children. False (and nothing
    // done) for an empty node or when already loaded. Throws EIntDrvException
    // (or what a driver's constructor throws) after freeing what it created.
    bool LoadDrivers(xml::Node settings);
    // Frees every driver in the fixed freeing order; false when none loaded.
    bool UnLoadDrivers();

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                    QStringList &toStr);
    bool SettingsChanged(const QString &driverName);
    bool IsDriverLoaded(const QString &driverName) const;
    // Runs the broadcast on every loaded driver in kind order with copies of
    // `globalFrom`/`globalTo`; results are ignored.
    void BroadcastMessage(xml::Node broadcast, const QStringList &globalFrom,
                          const QStringList &globalTo);

    bool isLoaded() const { return m_loaded; }
    TDrvGeneric *driver(TIntDrvType kind) const;

    // Hears the name of each active driver just before LoadDrivers creates
    // it, so that start-up can tell which driver is being loaded.
    std::function<void(const QString &name)> OnLoading;
    // Installed in every driver that this list creates, beside the two above.
    TSendHeldCmd SendHeldCmd;

private:
    void freeDrivers();
    TDrvGeneric *find(const QString &driverName) const;

    static constexpr size_t KindCount = size_t(TIntDrvType::dtRunProg) + 1;
    std::array<std::unique_ptr<TDrvGeneric>, KindCount> m_drivers;
    TSendRef m_sendRef;
    TSendCmd m_sendCmd;
    bool m_loaded = false;
};

} // namespace korvel
