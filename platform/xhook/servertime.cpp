#include "platform/xhook/servertime.h"

#include "plugins/api/zrtick.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace korvel::xhook {

namespace {
constexpr uint32_t kRefreshMs = 60000;
}

bool TServerClock::Open(Display *display) noexcept
{
    Close();
    m_display = display;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    m_window = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                             CWEventMask, &attributes);
    m_atom = XInternAtom(display, "KORVEL_SERVER_TIME", False);
    if (m_window == 0 || !measure()) {
        Close();
        return false;
    }
    return true;
}

void TServerClock::Close() noexcept
{
    if (m_display && m_window)
        XDestroyWindow(m_display, m_window);
    m_display = nullptr;
    m_window = 0;
}

// A zero-length append changes nothing but brings a notification stamped
// with the server's time; it was stamped between the request and the reply
// of the sync, so the offset errs by one round trip at most.
bool TServerClock::measure() noexcept
{
    XChangeProperty(m_display, m_window, Atom(m_atom), XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    XSync(m_display, False);
    const uint32_t now = ZrTickCount();
    // The newest notification is this measure's.
    bool found = false;
    unsigned long stamp = 0;
    XEvent event;
    while (XCheckTypedWindowEvent(m_display, m_window, PropertyNotify, &event)) {
        found = true;
        stamp = event.xproperty.time;
    }
    if (!found)
        return false;
    m_offset = now - uint32_t(stamp);
    m_measuredAt = now;
    return true;
}

void TServerClock::Refresh() noexcept
{
    if (m_display && m_window && ZrTickDiff(ZrTickCount(), m_measuredAt) >= kRefreshMs)
        measure();
}

uint32_t TServerClock::TickOf(unsigned long serverTime) noexcept
{
    const uint32_t now = ZrTickCount();
    const uint32_t tick = uint32_t(serverTime) + m_offset;
    // A stamp from the future means the offset grew stale: this event was
    // read just now at the latest.
    if (int32_t(ZrTickDiff(now, tick)) < 0) {
        m_offset = now - uint32_t(serverTime);
        return now;
    }
    return tick;
}

} // namespace korvel::xhook
