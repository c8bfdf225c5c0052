#include "intdrivers/sip/sipfactory.h"

#include "intdrivers/sip/drvsip.h"
#include "intdrivers/sip/siphost.h"
#include "platform/voip/voiphelperkit.h"

#include <QCoreApplication>

namespace korvel {

std::unique_ptr<TDrvGeneric> MakeSipDriver(xml::Node settings)
{
    // The engine parses whatever the network sends: it runs in a helper
    // process beside the program, so that what crashes it costs no more
    // than the calls in progress.
    return std::make_unique<TDrvSIP>(settings, CreateFormSipHost(), []() -> std::unique_ptr<voip::TVoipCore> {
        return std::make_unique<voip::TVoipHelperKit>(QCoreApplication::applicationDirPath()
                                                      + QStringLiteral("/KorvelVoip"));
    });
}

} // namespace korvel
