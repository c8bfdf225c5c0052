#include "tools/hidra/hider.h"

#include "tools/hidra/docks.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace korvel::hidra {

namespace {

// Enough for any desktop; a longer list would be cut, never overrun.
constexpr long kMaxListed = 1024;

bool contains(const std::vector<Window> &windows, Window w)
{
    return std::find(windows.begin(), windows.end(), w) != windows.end();
}

bool isMapped(Display *display, Window w)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, w, &attributes) && attributes.map_state != IsUnmapped;
}

void writeHidden(Display *display, const std::vector<Window> &windows)
{
    const Window root = DefaultRootWindow(display);
    const Atom property = XInternAtom(display, kHiddenDocksProperty, False);
    if (windows.empty()) {
        XDeleteProperty(display, root, property);
        return;
    }
    // Format 32 properties travel as longs in Xlib.
    std::vector<unsigned long> values(windows.begin(), windows.end());
    XChangeProperty(display, root, property, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(values.data()), int(values.size()));
}

// Two runs at the same time must not lose each other's windows: the list is
// read and written back while no other client is served.
class ServerGrab
{
public:
    explicit ServerGrab(Display *display) : m_display(display) { XGrabServer(m_display); }
    ~ServerGrab()
    {
        XUngrabServer(m_display);
        XSync(m_display, False);
    }
    ServerGrab(const ServerGrab &) = delete;
    ServerGrab &operator=(const ServerGrab &) = delete;

private:
    Display *m_display;
};

} // namespace

std::vector<Window> HiddenDocks(Display *display)
{
    std::vector<Window> windows;
    const Atom property = XInternAtom(display, kHiddenDocksProperty, True);
    if (property == None)
        return windows;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, kMaxListed, False, XA_WINDOW,
                           &actualType, &actualFormat, &count, &remaining, &data) == Success
        && data && actualType == XA_WINDOW && actualFormat == 32) {
        const auto *values = reinterpret_cast<const unsigned long *>(data);
        windows.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return windows;
}

std::vector<Window> HideDocks(Display *display)
{
    const ServerGrab grab(display);
    const std::vector<Window> docks = DockWindows(display);
    // Windows listed earlier that are gone, or are no docks any more (a
    // reused id), leave the list.
    std::vector<Window> listed;
    for (Window w : HiddenDocks(display))
        if (contains(docks, w) && !contains(listed, w))
            listed.push_back(w);
    std::vector<Window> hidden;
    for (Window w : docks) {
        if (!isMapped(display, w))
            continue;
        XWithdrawWindow(display, w, DefaultScreen(display));
        hidden.push_back(w);
        if (!contains(listed, w))
            listed.push_back(w);
    }
    writeHidden(display, listed);
    return hidden;
}

std::vector<Window> ShowHiddenDocks(Display *display)
{
    const ServerGrab grab(display);
    const std::vector<Window> docks = DockWindows(display);
    std::vector<Window> shown;
    for (Window w : HiddenDocks(display)) {
        if (!contains(docks, w) || contains(shown, w))
            continue;
        XMapWindow(display, w);
        shown.push_back(w);
    }
    writeHidden(display, {});
    return shown;
}

} // namespace korvel::hidra
