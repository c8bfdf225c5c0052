// Hidra: hides the desktop's panels, or shows them again with -unhide.
// It writes nothing and always ends with 0.
#include "tools/hidra/docks.h"

namespace {
// A window that vanished between listing and mapping is no reason to end.
int ignoreErrors(Display *, XErrorEvent *) { return 0; }
}

int main(int argc, char *argv[])
{
    XSetErrorHandler(ignoreErrors);
    if (Display *display = XOpenDisplay(nullptr)) {
        korvel::hidra::SetDocksVisible(display, korvel::hidra::WantsShow(argc, argv));
        XCloseDisplay(display);
    }
    return 0;
}
