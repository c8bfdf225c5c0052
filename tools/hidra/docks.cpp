#include "tools/hidra/docks.h"

#include <X11/Xatom.h>

#include <cstring>

namespace korvel::hidra {

namespace {

// Frames of window managers nest a client two or three levels below the
// root; the bound keeps a deep tree of some other program from being walked.
constexpr int kMaxFrameDepth = 4;

struct Atoms
{
    Atom type = None;
    Atom dock = None;
    Atom wmState = None;
};

enum class Kind { Frame, Client, Dock };

// A window that names a type, or that a window manager marked with WM_STATE,
// is a client: the search ends there. Anything else may be a frame.
Kind kindOf(Display *display, Window window, const Atoms &atoms)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    Kind kind = Kind::Frame;
    if (XGetWindowProperty(display, window, atoms.type, 0, 32, False, XA_ATOM, &actualType, &actualFormat,
                           &count, &remaining, &data) == Success
        && actualType != None) {
        kind = Kind::Client;
        if (data && actualType == XA_ATOM && actualFormat == 32) {
            const auto *types = reinterpret_cast<const Atom *>(data);
            for (unsigned long i = 0; i < count; ++i)
                if (types[i] == atoms.dock)
                    kind = Kind::Dock;
        }
    }
    if (data)
        XFree(data);
    if (kind != Kind::Frame || atoms.wmState == None)
        return kind;
    if (XGetWindowProperty(display, window, atoms.wmState, 0, 0, False, AnyPropertyType, &actualType,
                           &actualFormat, &count, &remaining, &data) == Success
        && actualType != None)
        kind = Kind::Client;
    if (data)
        XFree(data);
    return kind;
}

void collectDocks(Display *display, Window parent, int depth, const Atoms &atoms, std::vector<Window> &docks)
{
    Window root = 0;
    Window itsParent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &itsParent, &children, &count))
        return;   // gone meanwhile
    for (unsigned int i = 0; i < count; ++i) {
        switch (kindOf(display, children[i], atoms)) {
        case Kind::Dock:
            docks.push_back(children[i]);
            break;
        case Kind::Frame:
            if (depth < kMaxFrameDepth)
                collectDocks(display, children[i], depth + 1, atoms, docks);
            break;
        case Kind::Client:
            break;
        }
    }
    if (children)
        XFree(children);
}

} // namespace

std::vector<Window> DockWindows(Display *display)
{
    std::vector<Window> docks;
    Atoms atoms;
    atoms.type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", True);
    atoms.dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", True);
    atoms.wmState = XInternAtom(display, "WM_STATE", True);
    if (atoms.type == None || atoms.dock == None)
        return docks;   // nobody ever named a window type: no docks
    collectDocks(display, DefaultRootWindow(display), 1, atoms, docks);
    return docks;
}

bool WantsShow(int argc, char **argv)
{
    return argc > 1 && std::strcmp(argv[1], "-unhide") == 0;
}

} // namespace korvel::hidra
