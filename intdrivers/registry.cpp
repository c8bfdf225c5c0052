#include "intdrivers/registry.h"

#include "core/drivers/intdriverlist.h"
#include "intdrivers/clock/drvanalogclock.h"
#include "intdrivers/common/driverscreen.h"
#include "intdrivers/news/drvrss.h"
#include "intdrivers/video/drvvideo.h"
#include "intdrivers/webpicture/drvwebpic.h"

namespace korvel {

namespace {

// A factory that makes driver T from its settings and the screen services.
template <class T>
IntDriverFactory WithScreen(std::shared_ptr<const TDriverScreen> screen)
{
    return [screen](xml::Node settings) -> std::unique_ptr<TDrvGeneric> {
        return std::make_unique<T>(settings, screen);
    };
}

// A factory of driver T, which needs only its settings.
template <class T>
IntDriverFactory Plain()
{
    return [](xml::Node settings) -> std::unique_ptr<TDrvGeneric> {
        return std::make_unique<T>(settings);
    };
}

} // namespace

void RegisterInternalDrivers(std::shared_ptr<const TDriverScreen> screen)
{
    RegisterIntDriverFactory(TIntDrvType::dtWebPic, WithScreen<TDrvWebPic>(screen));
    RegisterIntDriverFactory(TIntDrvType::dtVideo, WithScreen<TDrvVideo>(screen));
    RegisterIntDriverFactory(TIntDrvType::dtRSS, WithScreen<TDrvRSS>(screen));
    RegisterIntDriverFactory(TIntDrvType::dtAnalogClock, Plain<TDrvAnalogClock>());
}

} // namespace korvel
