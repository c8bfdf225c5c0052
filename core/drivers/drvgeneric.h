#pragma once
// The base of the drivers built into the program. A driver is created from
// its own `driver` element of the configuration, runs `intdriver` commands
// and broadcasts on the GUI thread, and reports events by queueing commands
// through the two callbacks that the driver list installs.
#include "core/common/xml.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace korvel {

// Queues a reference command: stored-command ids, variable names (with their
// percent signs) and values. True when queued. Callable from any thread.
using TSendRef = std::function<bool(const QStringList &refs, const QStringList &names,
                                    const QStringList &values)>;
// Queues a copy of a `command` element with the given variables. True when
// queued. Callable from any thread; the element must belong to the caller.
using TSendCmd = std::function<bool(xml::Node command, const QStringList &names,
                                    const QStringList &values)>;
// As TSendCmd; the queued copy holds `token` until it has been taken from the
// queue and run, so that the sender can tell whether it still waits.
using TSendHeldCmd = std::function<bool(xml::Node command, const QStringList &names,
                                        const QStringList &values, std::shared_ptr<void> token)>;

class TDrvGeneric
{
public:
    // `settings` is the driver's own `driver` element; the base keeps nothing.
    explicit TDrvGeneric(xml::Node settings);
    virtual ~TDrvGeneric();
    TDrvGeneric(const TDrvGeneric &) = delete;
    TDrvGeneric &operator=(const TDrvGeneric &) = delete;

    // Runs a command (`driverName` is the name it was addressed to) or a
    // broadcast (`driverName` empty) whose `data` element is `data`.
    virtual bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                            QStringList &toStr) = 0;
    // The driver's settings element was changed in the configuration.
    virtual bool SettingsChanged(const QString &driverName) = 0;

    // Set by the driver list right after construction.
    TSendRef SendRefCall;
    TSendCmd SendCmd;
    TSendHeldCmd SendHeldCmd;
};

} // namespace korvel
