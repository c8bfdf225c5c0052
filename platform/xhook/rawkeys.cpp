#include "platform/xhook/rawkeys.h"

#include "platform/xhook/keysyms.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <unistd.h>

namespace korvel::xhook {

namespace {

bool isAlt(unsigned long keysym)
{
    return keysym == XK_Alt_L || keysym == XK_Alt_R || keysym == XK_Meta_L || keysym == XK_Meta_R;
}

} // namespace

TRawKeySource::TRawKeySource(bool ownFocusOnly, TKeyHandler handler)
    : m_ownFocusOnly(ownFocusOnly)
    , m_handler(std::move(handler))
{
}

TRawKeySource::~TRawKeySource()
{
    Close();
}

bool TRawKeySource::Open()
{
    Close();
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(m_display, "XInputExtension", &m_opcode, &event, &error)
        || XIQueryVersion(m_display, &major, &minor) != Success) {
        Close();
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    m_numLockMask = XkbKeysymToModifiers(m_display, XK_Num_Lock);
    m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    m_altHeld = 0;
    m_pressedAs.fill(0);
    XSync(m_display, False);
    if (!m_clock.Open(m_display)) {
        Close();
        return false;
    }
    return true;
}

int TRawKeySource::Fd() const
{
    return m_display ? ConnectionNumber(m_display) : -1;
}

void TRawKeySource::Close()
{
    m_clock.Close();
    if (m_display)
        XCloseDisplay(m_display);
    m_display = nullptr;
}

unsigned long TRawKeySource::keysymOf(int keycode)
{
    const KeySym plain = XkbKeycodeToKeysym(m_display, KeyCode(keycode), 0, 0);
    if (!IsKeypadKey(XkbKeycodeToKeysym(m_display, KeyCode(keycode), 0, 1)))
        return plain;
    // Keypad digits only with Num Lock on.
    XkbStateRec state{};
    XkbGetState(m_display, XkbUseCoreKbd, &state);
    const bool numLock = m_numLockMask != 0 && (state.mods & m_numLockMask) != 0;
    return numLock ? XkbKeycodeToKeysym(m_display, KeyCode(keycode), 0, 1) : plain;
}

bool TRawKeySource::ownProcessHasFocus()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    const Window root = DefaultRootWindow(m_display);
    for (Window w = focus; w != 0 && w != PointerRoot && w != root;) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_display, w, Atom(m_pidAtom), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success && data) {
            const bool own = format == 32 && count == 1 && pid_t(*reinterpret_cast<unsigned long *>(data)) == getpid();
            XFree(data);
            if (own)
                return true;
        }
        Window parent = 0;
        Window rootReturn = 0;
        Window *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(m_display, w, &rootReturn, &parent, &children, &n))
            return false;
        if (children)
            XFree(children);
        w = parent;
    }
    return false;
}

void TRawKeySource::ProcessPending()
{
    m_clock.Refresh();
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_opcode || !XGetEventData(m_display, cookie))
            continue;
        const bool pressed = cookie->evtype == XI_RawKeyPress;
        const bool key = pressed || cookie->evtype == XI_RawKeyRelease;
        const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
        const int keycode = key ? raw->detail : 0;
        const uint32_t tick = key ? m_clock.TickOf(raw->time) : 0;
        XFreeEventData(m_display, cookie);
        if (key)
            keyChanged(keycode, pressed, tick);
    }
}

void TRawKeySource::keyChanged(int keycode, bool pressed, uint32_t tick)
{
    int32_t &pressedAs = m_pressedAs[size_t(keycode) % m_pressedAs.size()];
    if (!pressed && pressedAs != 0) {
        const int32_t virtualKey = pressedAs;
        pressedAs = 0;
        m_handler(virtualKey, false, tick);
        return;
    }
    const unsigned long keysym = keysymOf(keycode);
    if (isAlt(keysym)) {
        m_altHeld = pressed ? 1 : 0;
        return;
    }
    if (pressed && m_altHeld)
        return;
    if (m_ownFocusOnly && !ownProcessHasFocus())
        return;
    const int32_t virtualKey = VirtualKeyOfKeySym(keysym);
    if (pressed)
        pressedAs = virtualKey;
    m_handler(virtualKey, pressed, tick);
}

} // namespace korvel::xhook
