#pragma once
// Hides or shows the desktop's panels: the root window's children whose
// window type is a dock. The root window's own list of children is used
// rather than the window manager's client list, which leaves out docks
// that are unmapped.
#include <X11/Xlib.h>

#include <vector>

namespace korvel::hidra {

// The dock windows among the root window's children, in stacking order.
std::vector<Window> DockWindows(Display *display);

// Unmaps (`show` false) or maps every dock window; returns how many.
int SetDocksVisible(Display *display, bool show);

// The Hidra command line: only an exact "-unhide" shows the panels.
bool WantsShow(int argc, char **argv);

} // namespace korvel::hidra
