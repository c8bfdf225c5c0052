#include "core/common/shutdown.h"
#include "core/main/startup/programentry.h"
#include "intdrivers/registry.h"
#include "platform/display/displaygamma.h"

int main(int argc, char **argv)
{
    // The shutdown action powers the machine off through logind, and the
    // display driver dims the real screens; nothing else (tests included)
    // ever installs the real ones.
    korvel::SetSystemShutdown(std::make_unique<korvel::LogindShutdown>());
    korvel::platform::SetDisplayGamma(korvel::platform::MakeXRandrGamma());
    korvel::RegisterBuiltInIntDrivers();
    return korvel::RunProgram(argc, argv);
}
