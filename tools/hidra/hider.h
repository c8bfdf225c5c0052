#pragma once
// Hides the desktop's panels and shows them again. Hiding withdraws each
// mapped dock the way its own program would, so that a window manager drops
// it from its frame and gives its screen edge back to the work area. The
// windows hidden are listed on the root window, where a later run that shows
// the panels finds them: it maps those and no other dock (a window manager's
// own unused dock window stays hidden).
#include <X11/Xlib.h>

#include <vector>

namespace korvel::hidra {

// The root window's property that lists the docks hidden and not yet shown.
inline constexpr const char *kHiddenDocksProperty = "_HIDRA_HIDDEN_DOCKS";

// Withdraws every mapped dock and adds it to the list; returns the docks
// hidden by this call.
std::vector<Window> HideDocks(Display *display);

// Maps the listed windows that are still docks and empties the list;
// returns the docks mapped.
std::vector<Window> ShowHiddenDocks(Display *display);

// The list on the root window, oldest first.
std::vector<Window> HiddenDocks(Display *display);

} // namespace korvel::hidra
