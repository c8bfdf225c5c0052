#include "core/common/shutdown.h"
#include "core/main/startup/programentry.h"
#include "intdrivers/registry.h"

int main(int argc, char **argv)
{
    // The shutdown action powers the machine off through logind; nothing
    // else (tests included) ever installs the real one.
    korvel::SetSystemShutdown(std::make_unique<korvel::LogindShutdown>());
    korvel::RegisterInternalDrivers();
    return korvel::RunProgram(argc, argv);
}
