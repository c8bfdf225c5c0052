// Steps of the main window that belong to subsystems this build does not
// have yet: the plug-in host's always-active mode and version text. Each
// does nothing (or answers as a program without that subsystem would) and is
// replaced by a call into its subsystem when that subsystem joins the build.
#include "core/main/window/runboardermain.h"

namespace korvel {

// Kiosk mode lets plug-in input through while the window is not active.
void TRunboarderMain::SetPluginAlwaysActive(bool) {}

// The version text of the plug-in host; empty while no host is loaded.
QString TRunboarderMain::PluginHostVersion() const { return QString(); }

} // namespace korvel
