#pragma once
// Window decorations and input pass-through of top-level windows and
// screen objects.
class QWidget;

namespace korvel {

// Shows or hides the window's Close button (and the window manager's Close
// command with it).
void EnableSysMenuClose(QWidget *window);
void DisableSysMenuClose(QWidget *window);

// Places the window in the middle of the screen of `owner`, or of the
// primary screen.
void CentreOnScreen(QWidget *window, QWidget *owner = nullptr);

// Undoes a minimise and brings the window to the front with the focus.
void BringBackToFront(QWidget *window);

// Lets mouse input pass through the widget (on) or not (off). A top-level
// window also stops taking input from the window system.
void SetWindowTransparent(QWidget *window, bool on);

} // namespace korvel
