#pragma once
// The shape that the built-in drivers share: a broadcast answers True and
// changes nothing, a command without data answers False, and otherwise the
// data's `action` (ignoring case) selects what the driver does; an action
// it does not know answers False.
#include "core/drivers/drvgeneric.h"

namespace korvel {

class TActionDriver : public TDrvGeneric
{
public:
    using TDrvGeneric::TDrvGeneric;

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                    QStringList &toStr) final;
    // Drivers without settings of their own take every change.
    bool SettingsChanged(const QString &driverName) override;

protected:
    // `action` is in lower case; `data` is never empty.
    virtual bool RunAction(const QString &action, xml::Node data) = 0;
};

} // namespace korvel
