#pragma once
// The speech-recognition driver (`asr`): a placeholder that accepts its two
// actions and does nothing, so configurations that use it still run.
#include "core/drivers/drvgeneric.h"

namespace korvel {

class TDrvLoqASR : public TDrvGeneric
{
public:
    explicit TDrvLoqASR(xml::Node settings);

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                    QStringList &toStr) override;
    bool SettingsChanged(const QString &driverName) override;
};

} // namespace korvel
