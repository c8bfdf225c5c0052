// One line per driver: the kinds that this build serves.
#include "intdrivers/registry.h"

#include "core/drivers/intdriverlist.h"
#include "intdrivers/display/drvdisplay.h"
#include "intdrivers/launcher/drvrunprog.h"
#include "intdrivers/skype/drvskype.h"
#include "intdrivers/speechrec/drvloqasr.h"
#include "intdrivers/timers/drv24timer.h"
#include "intdrivers/timers/drvtimer.h"

namespace korvel {

namespace {

template <class Driver>
void add(TIntDrvType kind)
{
    RegisterIntDriverFactory(kind, [](xml::Node settings) -> std::unique_ptr<TDrvGeneric> {
        return std::make_unique<Driver>(settings);
    });
}

} // namespace

void RegisterBuiltInIntDrivers()
{
    add<TDrvSkype>(TIntDrvType::dtSkype);
    add<TDrvDisplay>(TIntDrvType::dtDisplay);
    add<TDrvTimer>(TIntDrvType::dtTimer);
    add<TDrvLoqASR>(TIntDrvType::dtLoqASR);
    add<TDrv24Timer>(TIntDrvType::dt24Timer);
    add<TDrvRunProg>(TIntDrvType::dtRunProg);
}

} // namespace korvel
