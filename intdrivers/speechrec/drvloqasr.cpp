#include "intdrivers/speechrec/drvloqasr.h"

namespace korvel {

TDrvLoqASR::TDrvLoqASR(xml::Node settings)
    : TDrvGeneric(settings)
{
}

bool TDrvLoqASR::SettingsChanged(const QString &) { return true; }

bool TDrvLoqASR::ExecuteCmd(const QString &driverName, xml::Node data, QStringList &,
                            QStringList &)
{
    if (!data)
        return false;
    if (driverName.isEmpty())
        return true;
    const QString action = xml::ReadString(data, "action");
    return xml::SameText(action, QStringLiteral("juhu")) || xml::SameText(action, QStringLiteral("juhu2"));
}

} // namespace korvel
