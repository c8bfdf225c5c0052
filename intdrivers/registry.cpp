#include "intdrivers/registry.h"

#include "core/drivers/intdriverlist.h"
#include "intdrivers/common/driverscreen.h"
#include "intdrivers/news/drvrss.h"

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

} // namespace

void RegisterInternalDrivers(std::shared_ptr<const TDriverScreen> screen)
{
    RegisterIntDriverFactory(TIntDrvType::dtRSS, WithScreen<TDrvRSS>(screen));
}

} // namespace korvel
