// The start message: the end of start-up and the way into the command loop.
#include "core/main/runboardermain.h"

#include "core/common/resstring.h"
#include "core/main/splashseam.h"

namespace korvel {

void TRunboarderMain::WMStartMainLoop()
{
    if (m_ending || m_started)
        return;
    m_started = true;
    if (splash::Exists())
        splash::SetText(gResString().GetString(QStringLiteral("res_init_setscreen")));
    SetScreenDetails();
    ConfLoaded();
    RunCommandLoop();
}

} // namespace korvel
