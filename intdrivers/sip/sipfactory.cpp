#include "intdrivers/sip/sipfactory.h"

#include "intdrivers/sip/drvsip.h"
#include "intdrivers/sip/siphost.h"

namespace korvel {

std::unique_ptr<TDrvGeneric> MakeSipDriver(xml::Node settings)
{
    return std::make_unique<TDrvSIP>(settings, CreateFormSipHost(), [] { return voip::CreateVoipCore(); });
}

} // namespace korvel
