/*
 * Keeps the one installed SystemShutdown behind a mutex and forwards requests to it.
 */
#include "core/common/shutdown.h"

#include <mutex>

namespace korvel {

namespace {

std::mutex gMutex;
std::unique_ptr<SystemShutdown> gShutdown;

} // namespace

std::unique_ptr<SystemShutdown> SetSystemShutdown(std::unique_ptr<SystemShutdown> shutdown)
{
    std::lock_guard lock(gMutex);
    std::swap(gShutdown, shutdown);
    return shutdown;
}

bool ShutdownSystem(const QString &message, bool reboot, bool force, int timeoutSeconds)
{
    // Held during the whole request, so the implementation cannot be swapped out and destroyed
    // meanwhile.
    std::lock_guard lock(gMutex);
    return gShutdown && gShutdown->shutdown(message, reboot, force, timeoutSeconds);
}

} // namespace korvel
