#pragma once
// The web-picture driver `webpic`: puts a picture loaded from an address
// into an icon when the icon's custom object is created, and reloads or
// changes it by command.
#include "core/drivers/drvgeneric.h"

#include <memory>

namespace korvel {

struct TDriverScreen;

class TDrvWebPic : public TDrvGeneric
{
public:
    TDrvWebPic(xml::Node settings, std::shared_ptr<const TDriverScreen> screen);

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                    QStringList &toStr) override;
    bool SettingsChanged(const QString &driverName) override;

private:
    std::shared_ptr<const TDriverScreen> m_screen;
};

} // namespace korvel
