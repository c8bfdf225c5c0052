#pragma once
// Whether the page engine can start in this process. The engine's own
// check ends the whole process when it runs as root with its sandbox on,
// with a line on standard error that a kiosk user never sees; the program
// asks first and explains itself instead.
#include <QByteArray>
#include <QString>

namespace korvel {

// The reason the engine would refuse to start, or empty when it starts. It
// starts as root only when its sandbox is switched off by its own means:
// QTWEBENGINE_DISABLE_SANDBOX set (to any value, as the engine reads it), or
// --no-sandbox among QTWEBENGINE_CHROMIUM_FLAGS. The program never sets
// either itself: the one who starts it as root decides.
QString PageEngineRefusal(bool runsAsRoot, bool sandboxDisabled, const QByteArray &chromiumFlags);
// The same for this process.
QString PageEngineRefusal();

} // namespace korvel
