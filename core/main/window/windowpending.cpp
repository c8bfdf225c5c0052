// Steps of the main window that belong to subsystems this build does not
// have yet: the browser objects. Each does nothing
// (or answers as a program without that subsystem would) and is replaced by
// a call into its subsystem when that subsystem joins the build.
#include "core/main/window/runboardermain.h"

namespace korvel {

// Browser objects lay themselves out on every re-layout.
void TRunboarderMain::LayoutBrowserObjects() {}

// Hot keys X and Y scroll the first browser object of the current menu.
bool TRunboarderMain::ScrollFirstBrowser(int, int) { return false; }

// No browser object exists, so no point lies over one's icon.
bool TRunboarderMain::IsOverBrowserIcon(const QPoint &) const { return false; }

} // namespace korvel
