/*
 * Gives the input tests an X server of their own, a window manager on it, and a client that sends
 * fake keys, buttons and pointer moves through XTest. Xvfb and openbox run as child processes, and
 * their owner objects terminate and reap them. The server must be started first: it sets DISPLAY,
 * which the fake input client opens by default. Free functions look up windows by the process ID
 * in _NET_WM_PID and by size, so tests can check what another program shows and who has the focus.
 */
#include "input/xserver.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <chrono>
#include <thread>

namespace korvel::test {

PrivateXServer::PrivateXServer()
{
    // Both ends are close-on-exec. The child passes on a dup of the write end, which does not
    // inherit that flag and so survives the exec.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        // Xvfb writes the display number it took into our pipe.
        const std::string fd = std::to_string(dup(fds[1]));
        ::close(fds[0]);
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-ac", static_cast<char *>(nullptr));
        // Reached only if the exec failed. _exit skips the exit handlers and stream buffers copied
        // from the test program, which are the parent's to run.
        _exit(127);
    }
    ::close(fds[1]);
    // The parent's write end has to be closed by now: if Xvfb dies or cannot be run, the read then
    // returns 0 and the loop ends, instead of waiting for the timeout.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 10 seconds apply to each wait for a byte, not to the whole start. A newline ends the
    // number.
    while (::poll(&p, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    // No number means no usable server. A child that was forked is still terminated and waited
    // for, and the object keeps neither its process ID nor a display.
    if (pid < 0 || number.empty()) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        return;
    }
    m_pid = pid;
    m_display = ":" + number;
    if (const char *old = std::getenv("DISPLAY"))
        m_oldDisplay = old;
    // Clients that open the default display, such as FakeInput, and programs started from now on
    // go to the private server.
    setenv("DISPLAY", m_display.c_str(), 1);
}

PrivateXServer::~PrivateXServer()
{
    if (m_pid > 0) {
        // The wait after the signal keeps the child from staying behind as a zombie.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_oldDisplay.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", m_oldDisplay.c_str(), 1);
}

namespace {

// A window manager marks the root window with _NET_SUPPORTING_WM_CHECK.
bool windowManagerRuns(Display *display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data) == Success
        && data && items == 1;
    // Xlib can hand back a buffer even when the property holds no items, so it is freed whatever
    // the result.
    if (data)
        XFree(data);
    return found;
}

} // namespace

WindowManager::WindowManager(const PrivateXServer &server)
{
    if (!server.ok())
        return;
    const std::string display = server.display();
    const pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        setenv("DISPLAY", display.c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return;
    // Stored before the probing, so that the destructor ends openbox even if it never announced
    // itself.
    m_pid = pid;
    Display *probe = XOpenDisplay(display.c_str());
    // Looks every 20 ms, at most 750 times. If the probe has no connection, the loop is skipped
    // and m_running stays as it was.
    for (int waited = 0; probe && waited < 15000 && !m_running; waited += 20) {
        m_running = windowManagerRuns(probe);
        if (!m_running)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (probe)
        XCloseDisplay(probe);
}

WindowManager::~WindowManager()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

// The result need not be a real window: X also reports None (0) and PointerRoot (1).
// ProcessOfWindow accepts both and answers 0.
unsigned long FocusedWindow(Display *display)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

long ProcessOfWindow(Display *display, unsigned long window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(display);
    // Climbs from the window towards the root until an ancestor names a process. Toolkits often
    // put the property on the top-level window while the focus is on a child of it.
    for (Window w = window; w != 0 && w != PointerRoot && w != root;) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
                == Success
            && data) {
            // Xlib returns 32-bit items as an array of long, also where long has 64 bits, hence
            // the cast. A missing or zero ID sends the search on to the parent.
            const long pid = items == 1 ? long(*reinterpret_cast<unsigned long *>(data)) : 0;
            XFree(data);
            if (pid != 0)
                return pid;
        }
        Window rootReturn = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        w = parent;
    }
    return 0;
}

namespace {

// Searches `under` and its descendants down to `depth` levels (a window
// manager puts top-level windows into frames of its own) for a viewable
// window of process `pid` of that size.
Window findWindow(Display *display, Window under, long pid, int width, int height, int depth)
{
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    // The depth is tested first, so that at the limit no child list is fetched that would then
    // have to be freed.
    if (depth == 0 || !XQueryTree(display, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int k = 0; k < count && !found; ++k) {
        XWindowAttributes attributes{};
        // A window that vanished since the query fails here and is skipped. An unmapped one is
        // skipped with its whole subtree, since nothing below it can be viewable.
        if (!XGetWindowAttributes(display, children[k], &attributes) || attributes.map_state != IsViewable)
            continue;
        // The cheap size test comes before the property lookups. ProcessOfWindow also climbs, so a
        // child without an ID of its own counts for the process of its ancestor.
        if (attributes.width == width && attributes.height == height && ProcessOfWindow(display, children[k]) == pid)
            found = children[k];
        else
            found = findWindow(display, children[k], pid, width, height, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

bool ProcessShowsWindow(Display *display, long pid, int width, int height)
{
    // Three levels: children of the root, and two more below them for window manager frames.
    return findWindow(display, DefaultRootWindow(display), pid, width, height, 3) != 0;
}

bool WindowOrigin(Display *display, long pid, int width, int height, int &x, int &y)
{
    const Window window = findWindow(display, DefaultRootWindow(display), pid, width, height, 3);
    Window child = 0;
    // Translates the window's own corner (0, 0) into root coordinates, which takes in any frame
    // around it. If no window was found, x and y are left untouched.
    return window
        && XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
}

namespace {

// Windows of other clients (a window manager's above all) come and go
// while the tests look at them: an error about one that just went is no
// reason to end the test program, as Xlib's own handler would.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

FakeInput::FakeInput()
{
    // The handler applies to the whole process, not to this connection, and stays in place after
    // the object is gone.
    XSetErrorHandler(&ignoreError);
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        throw std::runtime_error("no X display for XTest");
}

FakeInput::~FakeInput()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void FakeInput::key(unsigned long keysym, bool down)
{
    // Finds the key that carries the symbol but presses no modifiers with it: for a capital letter
    // the caller has to hold Shift itself.
    keyCode(XKeysymToKeycode(m_display, KeySym(keysym)), down);
}

void FakeInput::keyCode(unsigned int keycode, bool down)
{
    XTestFakeKeyEvent(m_display, keycode, down ? True : False, 0);
    // Waits until the server has processed the event, so that calls in a row arrive in order and
    // the input has happened on return.
    XSync(m_display, False);
}

void FakeInput::button(int button, bool down)
{
    XTestFakeButtonEvent(m_display, unsigned(button), down ? True : False, 0);
    XSync(m_display, False);
}

void FakeInput::moveTo(int x, int y)
{
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(m_display, -1, x, y, 0);
    XSync(m_display, False);
}

void FakeInput::setNumLock(bool on)
{
    // The modifier bit of Num Lock depends on the keyboard map, so it is looked up. Locking it
    // directly changes the state without sending a key press that a program under test could see.
    const unsigned int mask = XkbKeysymToModifiers(m_display, XK_Num_Lock);
    XkbLockModifiers(m_display, XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(m_display, False);
}

unsigned long FakeInput::focusNewWindow(bool ownPid, int revertTo)
{
    const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 50, 50, 0, 0, 0);
    if (ownPid) {
        // Format 32 data is passed as an array of long, the same rule as when the property is
        // read. Without ownPid, the window has no ID to be found by.
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
    }
    XMapWindow(m_display, window);
    XSync(m_display, False);
    // Focus can be given only once the window is viewable.
    for (int k = 0; k < 100; ++k) {
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, window, &attributes);
        if (attributes.map_state == IsViewable)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XSetInputFocus(m_display, window, revertTo, CurrentTime);
    XSync(m_display, False);
    return window;
}

void FakeInput::closeWindow(unsigned long window)
{
    XDestroyWindow(m_display, Window(window));
    XSync(m_display, False);
}

} // namespace korvel::test

namespace korvel::test {

// Unlike findWindow, this looks at direct children of the root alone and asks for no size: the
// first viewable one with the right ID gets the focus.
bool FakeInput::focusWindowOf(long pid, int timeoutMs)
{
    const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        // The tree is read anew on each pass, because the window may be created or mapped while
        // this waits.
        XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count);
        for (unsigned int k = 0; k < count; ++k) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char *data = nullptr;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[k], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (XGetWindowProperty(m_display, children[k], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) != Success || !data)
                continue;
            const bool match = items == 1 && long(*reinterpret_cast<unsigned long *>(data)) == pid;
            XFree(data);
            if (match) {
                XSetInputFocus(m_display, children[k], RevertToPointerRoot, CurrentTime);
                XSync(m_display, False);
                // The early return leaves before the common clean-up below, so the list is freed
                // here as well.
                XFree(children);
                return true;
            }
        }
        if (children)
            XFree(children);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace korvel::test
