#include "platform/windowfocus/windowfocus.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace korvel::platform {

namespace {

// A window manager that follows the desktop conventions marks the root
// window with _NET_SUPPORTING_WM_CHECK; ICCCM managers at least select
// SubstructureRedirect on it, which only one client can.
bool windowManagerRuns(Display *display)
{
    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        const bool marked = XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                                               &after, &data) == Success
            && data && items == 1;
        if (data)
            XFree(data);
        if (marked)
            return true;
    }
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, root, &attributes) && (attributes.all_event_masks & SubstructureRedirectMask);
}

// Only Qt's X11 platform has X windows; the offscreen one may still offer
// an X connection of its own.
Display *qtDisplay()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

bool focusOnNoWindow(Display *display)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == None || focus == PointerRoot || focus == DefaultRootWindow(display);
}

} // namespace

bool FocusWithoutWindowManager(QWindow *window)
{
    Display *display = qtDisplay();
    if (!display || !window || !window->isTopLevel() || !window->isVisible() || windowManagerRuns(display))
        return false;
    const Window id = Window(window->winId());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, id, &attributes) || attributes.map_state != IsViewable)
        return false;
    // The current server time: a time of Qt's last event may lie before the
    // focus change of the start-up window, and the server would ignore it.
    XSetInputFocus(display, id, RevertToParent, CurrentTime);
    XFlush(display);
    return true;
}

bool TakeFocusFromRoot(QWindow *window)
{
    Display *display = qtDisplay();
    return display && focusOnNoWindow(display) && FocusWithoutWindowManager(window);
}

} // namespace korvel::platform
