/*
 * Decides from the user, the sandbox switch and the engine's flags whether pages must be refused,
 * and returns the text that says why; the overload without arguments takes these values from the
 * running process.
 */
#include "platform/webview/enginestart.h"

#include <QtGlobal>

#include <unistd.h>

namespace korvel {

QString PageEngineRefusal(bool runsAsRoot, bool sandboxDisabled, const QByteArray &chromiumFlags)
{
    if (!runsAsRoot || sandboxDisabled)
        return {};
    // Whole flags are compared, so a longer flag that merely contains this one does not count.
    if (chromiumFlags.simplified().split(' ').contains("--no-sandbox"))
        return {};
    return QStringLiteral("web pages cannot be shown: the program runs as root, where the page engine does not "
                          "start with its sandbox; run the program as another user, or set "
                          "QTWEBENGINE_DISABLE_SANDBOX=1 to show pages without the sandbox");
}

QString PageEngineRefusal()
{
    return PageEngineRefusal(::geteuid() == 0, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"),
                             qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}

} // namespace korvel
