#pragma once
// The video driver `video`: puts a player into an icon when the icon's
// custom object is created, and plays, pauses, resumes, stops and changes
// its video by command.
#include "core/drivers/drvgeneric.h"

#include <memory>

namespace korvel {

struct TDriverScreen;
class TTheIcon;
class TVideoView;

class TDrvVideo : public TDrvGeneric
{
public:
    TDrvVideo(xml::Node settings, std::shared_ptr<const TDriverScreen> screen);

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                    QStringList &toStr) override;
    bool SettingsChanged(const QString &driverName) override;

private:
    void createPlayer(TTheIcon *icon, xml::Node custom);
    TVideoView *playerOf(const QString &iconID) const;

    std::shared_ptr<const TDriverScreen> m_screen;
};

} // namespace korvel
