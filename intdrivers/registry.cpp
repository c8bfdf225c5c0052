#include "intdrivers/registry.h"

#include "core/drivers/intdriverlist.h"
#include "intdrivers/sip/sipfactory.h"

namespace korvel {

void RegisterInternalDrivers()
{
    RegisterIntDriverFactory(TIntDrvType::dtSIP, MakeSipDriver);
}

} // namespace korvel
