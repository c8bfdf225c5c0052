#include "platform/windowfocus/rootfocus.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <X11/Xlib.h>
#include <xcb/xproto.h>

namespace korvel::platform {

namespace {

// The focus lies on the root itself (it came up from a window inside it),
// on "pointer root" or on none.
bool fellToRoot(const xcb_focus_in_event_t &event)
{
    if (event.mode != XCB_NOTIFY_MODE_NORMAL && event.mode != XCB_NOTIFY_MODE_WHILE_GRABBED)
        return false;
    return event.detail == XCB_NOTIFY_DETAIL_INFERIOR || event.detail == XCB_NOTIFY_DETAIL_POINTER_ROOT
        || event.detail == XCB_NOTIFY_DETAIL_NONE;
}

} // namespace

TRootFocusWatch::TRootFocusWatch(QObject *parent)
    : QObject(parent)
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    // Added to what Qt itself selects on the root window.
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, root, &attributes))
        return;
    XSelectInput(display, root, attributes.your_event_mask | FocusChangeMask);
    XFlush(display);
    m_root = root;
    qGuiApp->installNativeEventFilter(this);
}

TRootFocusWatch::~TRootFocusWatch()
{
    if (m_root && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool TRootFocusWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
        return false;
    const auto *focus = static_cast<const xcb_focus_in_event_t *>(message);
    if (focus->event != m_root || !fellToRoot(*focus) || m_pending)
        return false;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pending = false;
            Q_EMIT focusFellToRoot();
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace korvel::platform
