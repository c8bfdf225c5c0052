#include "tools/hidra/docks.h"

#include <X11/Xatom.h>

#include <cstring>

namespace korvel::hidra {

namespace {

bool isDock(Display *display, Window window, Atom typeAtom, Atom dockAtom)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, window, typeAtom, 0, 32, False, XA_ATOM,
                                          &actualType, &actualFormat, &count, &remaining, &data);
    bool dock = false;
    if (status == Success && data && actualType == XA_ATOM && actualFormat == 32) {
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < count && !dock; ++i)
            dock = atoms[i] == dockAtom;
    }
    if (data)
        XFree(data);
    return dock;
}

} // namespace

std::vector<Window> DockWindows(Display *display)
{
    std::vector<Window> docks;
    const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", True);
    const Atom dockAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", True);
    if (typeAtom == None || dockAtom == None)
        return docks;   // nobody ever named a window type: no docks
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return docks;
    for (unsigned int i = 0; i < count; ++i)
        if (isDock(display, children[i], typeAtom, dockAtom))
            docks.push_back(children[i]);
    if (children)
        XFree(children);
    return docks;
}

int SetDocksVisible(Display *display, bool show)
{
    const std::vector<Window> docks = DockWindows(display);
    for (Window w : docks) {
        if (show)
            XMapWindow(display, w);
        else
            XUnmapWindow(display, w);
    }
    XSync(display, False);
    return int(docks.size());
}

bool WantsShow(int argc, char **argv)
{
    return argc > 1 && std::strcmp(argv[1], "-unhide") == 0;
}

} // namespace korvel::hidra
