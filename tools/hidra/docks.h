#pragma once
// Finds the desktop's panels: windows whose type is a dock. A window manager
// that reparents its clients puts each panel into a frame of its own, so the
// search walks down from the root window through such frames to the client
// windows. The tree is used rather than the window manager's client list,
// which leaves out unmapped docks and does not exist on a bare X server.
#include <X11/Xlib.h>

#include <vector>

namespace korvel::hidra {

// Every dock client window of the default screen, mapped or not: the root
// window's children and the clients inside window-manager frames.
std::vector<Window> DockWindows(Display *display);

// The Hidra command line: only an exact "-unhide" shows the panels.
bool WantsShow(int argc, char **argv);

} // namespace korvel::hidra
