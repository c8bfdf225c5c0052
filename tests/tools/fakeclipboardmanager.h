#pragma once
// A clipboard manager of the freedesktop kind on its own X connection: it
// owns CLIPBOARD_MANAGER, and when a program that ends asks it to save its
// clipboard (SAVE_TARGETS), it takes the clipboard's text and the clipboard
// itself, as a real manager would.
#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace korvel::test {

class FakeClipboardManager
{
public:
    explicit FakeClipboardManager(const char *displayName)
        : m_display(XOpenDisplay(displayName))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_manager = XInternAtom(m_display, "CLIPBOARD_MANAGER", False);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_property = XInternAtom(m_display, "FAKE_MANAGER_DATA", False);
        XSetSelectionOwner(m_display, m_manager, m_window, CurrentTime);
        XSync(m_display, False);
    }
    ~FakeClipboardManager()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    FakeClipboardManager(const FakeClipboardManager &) = delete;
    FakeClipboardManager &operator=(const FakeClipboardManager &) = delete;

    bool ok() const { return m_display && XGetSelectionOwner(m_display, m_manager) == m_window; }
    // The text saved from a program that ended; empty before.
    const QByteArray &saved() const { return m_saved; }
    bool ownsClipboard() const { return XGetSelectionOwner(m_display, m_clipboard) == m_window; }

    // Answers the requests that have come in.
    void serve()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == SelectionRequest && event.xselectionrequest.selection == m_manager)
                save(event.xselectionrequest);
        }
    }

private:
    void save(const XSelectionRequestEvent &request)
    {
        // The program still owns the clipboard and answers while it waits.
        XConvertSelection(m_display, m_clipboard, m_utf8, m_property, m_window, CurrentTime);
        XSync(m_display, False);
        XEvent notify;
        QElapsedTimer t;
        t.start();
        bool answered = false;
        while (!(answered = XCheckTypedWindowEvent(m_display, m_window, SelectionNotify, &notify))
               && t.elapsed() < 3000)
            QThread::msleep(10);
        if (answered && notify.xselection.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(m_display, m_window, m_property, 0, 65536, True, AnyPropertyType, &type, &format,
                                   &count, &remaining, &data) == Success && data && format == 8)
                m_saved = QByteArray(reinterpret_cast<const char *>(data), int(count));
            if (data)
                XFree(data);
            XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        }
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = answered ? request.property : None;
        reply.xselection.time = request.time;
        XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
        XSync(m_display, False);
    }

    Display *m_display = nullptr;
    Window m_window = 0;
    Atom m_manager = None;
    Atom m_clipboard = None;
    Atom m_utf8 = None;
    Atom m_property = None;
    QByteArray m_saved;
};

} // namespace korvel::test
