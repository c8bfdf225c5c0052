/*
 * Asks the X server whether any client owns the clipboard manager selection; without an X11
 * connection the answer is false.
 */
#include "tools/vocamira/clipboardmanager.h"

#include <QGuiApplication>

// Xlib's macros come after Qt.
#include <X11/Xlib.h>

namespace korvel::vocamira {

bool ClipboardManagerRuns(Display *display)
{
    if (!display)
        return false;
    // False makes Xlib create a missing atom instead of returning None.
    const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    return XGetSelectionOwner(display, manager) != None;
}

bool CopiedTextOutlivesProgram()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && ClipboardManagerRuns(x11->display());
}

} // namespace korvel::vocamira
