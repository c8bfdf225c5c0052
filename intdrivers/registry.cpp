// One line per driver: the kinds that this build serves.
#include "intdrivers/registry.h"

#include "core/drivers/intdriverlist.h"
#include "intdrivers/clock/drvanalogclock.h"
#include "intdrivers/common/driverscreen.h"
#include "intdrivers/display/drvdisplay.h"
#include "intdrivers/launcher/drvrunprog.h"
#include "intdrivers/news/drvrss.h"
#include "intdrivers/sip/sipfactory.h"
#include "intdrivers/skype/drvskype.h"
#include "intdrivers/speechrec/drvloqasr.h"
#include "intdrivers/timers/drv24timer.h"
#include "intdrivers/timers/drvtimer.h"
#include "intdrivers/video/drvvideo.h"
#include "intdrivers/webpicture/drvwebpic.h"

namespace korvel {

namespace {

// A factory of driver T, which needs only its settings.
template <class T>
IntDriverFactory Plain()
{
    // T must derive from TDrvGeneric and be constructible from the settings node alone; a driver
    // whose constructor also needs the screen does not compile with this template.
    return [](xml::Node settings) -> std::unique_ptr<TDrvGeneric> {
        return std::make_unique<T>(settings);
    };
}

// A factory that makes driver T from its settings and the screen services.
template <class T>
IntDriverFactory WithScreen(std::shared_ptr<const TDriverScreen> screen)
{
    // The lambda holds its own share of the screen, so the caller may drop its pointer after
    // registering and drivers can still be made later. T gets the shared pointer itself, not a
    // reference.
    return [screen](xml::Node settings) -> std::unique_ptr<TDrvGeneric> {
        return std::make_unique<T>(settings, screen);
    };
}

} // namespace

void RegisterInternalDrivers(std::shared_ptr<const TDriverScreen> screen)
{
    // The constructor of TDrvSkype takes the screen struct rather than a shared pointer, so
    // neither template fits. The pointer is dereferenced when a driver is made, not here, and must
    // not be null by then.
    RegisterIntDriverFactory(TIntDrvType::dtSkype, [screen](xml::Node settings) -> std::unique_ptr<TDrvGeneric> {
        return std::make_unique<TDrvSkype>(settings, *screen);
    });
    RegisterIntDriverFactory(TIntDrvType::dtDisplay, Plain<TDrvDisplay>());
    RegisterIntDriverFactory(TIntDrvType::dtTimer, Plain<TDrvTimer>());
    RegisterIntDriverFactory(TIntDrvType::dtLoqASR, Plain<TDrvLoqASR>());
    RegisterIntDriverFactory(TIntDrvType::dt24Timer, Plain<TDrv24Timer>());
    RegisterIntDriverFactory(TIntDrvType::dtRunProg, Plain<TDrvRunProg>());
    RegisterIntDriverFactory(TIntDrvType::dtWebPic, WithScreen<TDrvWebPic>(screen));
    RegisterIntDriverFactory(TIntDrvType::dtVideo, WithScreen<TDrvVideo>(screen));
    RegisterIntDriverFactory(TIntDrvType::dtRSS, WithScreen<TDrvRSS>(screen));
    RegisterIntDriverFactory(TIntDrvType::dtAnalogClock, Plain<TDrvAnalogClock>());
    // MakeSipDriver already has the form of a factory and is passed as it is, without the screen.
    RegisterIntDriverFactory(TIntDrvType::dtSIP, MakeSipDriver);
}

void RegisterBuiltInIntDrivers()
{
    // The screen is built once here, and the factories that need it share that one const object.
    RegisterInternalDrivers(std::make_shared<const TDriverScreen>(MainFormScreen()));
}

} // namespace korvel
