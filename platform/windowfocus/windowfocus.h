#pragma once
// The keyboard focus of a top-level window. Where a window manager runs,
// asking it (Qt's activation) is all a program should do: the manager
// decides. On an X server without one (a kiosk), nobody hands the focus on
// when a window closes: it falls back to the root window, and the program
// has to set it itself.
class QWindow;

namespace korvel::platform {

// On X11 without a window manager: gives `window` (top-level, shown) the
// input focus at once and answers true. Elsewhere, or when the window is not
// viewable: nothing, false.
bool FocusWithoutWindowManager(QWindow *window);

// As FocusWithoutWindowManager, but only while the focus belongs to no
// window: it lies on the root window, on "pointer root" or on none. A
// window of another client keeps it.
bool TakeFocusFromRoot(QWindow *window);

} // namespace korvel::platform
