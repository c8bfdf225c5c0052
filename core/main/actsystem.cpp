// Internal actions that reach the system.
#include "core/main/intactions.h"

#include "core/common/resstring.h"
#include "core/common/shutdown.h"
#include "core/common/status.h"
#include "core/main/runboardermain.h"

namespace korvel {

namespace {

constexpr int kShutdownWarningSeconds = 15;

} // namespace

// shutdown: with `system` "shutdown" or "reboot" the machine is powered off
// or restarted (forced, after a warning); in every case the main window
// then closes, which ends the program with its stop list. When the machine
// refuses to go down the program stays: its user could not start it again.
bool ActShutdown(TIntAction &action)
{
    const QString system = xml::ReadString(action.cmd, "system");
    const bool shutdown = xml::SameText(system, QStringLiteral("shutdown"));
    const bool reboot = xml::SameText(system, QStringLiteral("reboot"));
    if (shutdown || reboot) {
        const QString message =
            gResString().GetString(reboot ? QStringLiteral("msg_rebootsys") : QStringLiteral("msg_shutdownsys"));
        if (!ShutdownSystem(message, reboot, true, kShutdownWarningSeconds)) {
            korvel::AddStatus(QStringLiteral("SHUTDOWN: refused by the system"));
            return false;
        }
    }
    action.form.close();
    return true;
}

} // namespace korvel
