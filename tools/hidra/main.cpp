// Hidra: hides the desktop's panels, or shows again with -unhide the ones
// that it hid.
// It writes nothing and always ends with 0.
#include "tools/hidra/docks.h"
#include "tools/hidra/hider.h"

namespace {
// A window that vanished between listing and mapping is no reason to end.
int ignoreErrors(Display *, XErrorEvent *) { return 0; }
}

int main(int argc, char *argv[])
{
    XSetErrorHandler(ignoreErrors);
    if (Display *display = XOpenDisplay(nullptr)) {
        if (korvel::hidra::WantsShow(argc, argv))
            korvel::hidra::ShowHiddenDocks(display);
        else
            korvel::hidra::HideDocks(display);
        XCloseDisplay(display);
    }
    return 0;
}
