// Gamma ramps through XRandR. Each call opens its own connection, sets the
// ramp of every CRTC and closes it, so nothing is held between flashes and
// a server that went away costs nothing.
#include "platform/display/displaygamma.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <mutex>

namespace korvel::platform {

namespace {

// Xlib's default error handler ends the process; while we talk to the
// server, errors are only counted.
std::mutex g_errorLock;
int g_errors = 0;
int countError(Display *, XErrorEvent *)
{
    ++g_errors;
    return 0;
}

class XRandrGamma final : public DisplayGamma
{
public:
    explicit XRandrGamma(const QByteArray &displayName)
        : m_displayName(displayName)
    {
    }

    int SetGammaRamp(const GammaRamp &ramp) override
    {
        Display *dpy = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
        if (!dpy)
            return 0;
        std::lock_guard lock(g_errorLock);
        g_errors = 0;
        XErrorHandler previous = XSetErrorHandler(countError);
        int done = 0;
        int eventBase = 0, errorBase = 0;
        if (XRRQueryExtension(dpy, &eventBase, &errorBase)) {
            for (int s = 0; s < ScreenCount(dpy); ++s)
                done += setScreen(dpy, RootWindow(dpy, s), ramp);
        }
        XSync(dpy, False);
        XSetErrorHandler(previous);
        XCloseDisplay(dpy);
        return g_errors ? 0 : done;
    }

private:
    static int setScreen(Display *dpy, Window root, const GammaRamp &ramp)
    {
        XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, root);
        if (!res)
            return 0;
        int done = 0;
        for (int c = 0; c < res->ncrtc; ++c) {
            const int size = XRRGetCrtcGammaSize(dpy, res->crtcs[c]);
            if (size < 2)
                continue;
            XRRCrtcGamma *gamma = XRRAllocGamma(size);
            if (!gamma)
                continue;
            for (int j = 0; j < size; ++j) {
                // The nearest of our 256 entries for this position.
                const int i = (j * 255 * 2 + (size - 1)) / (2 * (size - 1));
                gamma->red[j] = gamma->green[j] = gamma->blue[j] = ramp[size_t(i)];
            }
            XRRSetCrtcGamma(dpy, res->crtcs[c], gamma);
            XRRFreeGamma(gamma);
            ++done;
        }
        XRRFreeScreenResources(res);
        return done;
    }

    QByteArray m_displayName;
};

} // namespace

std::unique_ptr<DisplayGamma> MakeXRandrGamma(const QByteArray &displayName)
{
    return std::make_unique<XRandrGamma>(displayName);
}

} // namespace korvel::platform
