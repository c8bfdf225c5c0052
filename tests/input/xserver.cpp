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
        _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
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
    setenv("DISPLAY", m_display.c_str(), 1);
}

PrivateXServer::~PrivateXServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_oldDisplay.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", m_oldDisplay.c_str(), 1);
}

FakeInput::FakeInput()
{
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
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, KeySym(keysym)), down ? True : False, 0);
    XSync(m_display, False);
}

void FakeInput::button(int button, bool down)
{
    XTestFakeButtonEvent(m_display, unsigned(button), down ? True : False, 0);
    XSync(m_display, False);
}

void FakeInput::moveTo(int x, int y)
{
    XTestFakeMotionEvent(m_display, -1, x, y, 0);
    XSync(m_display, False);
}

void FakeInput::setNumLock(bool on)
{
    const unsigned int mask = XkbKeysymToModifiers(m_display, XK_Num_Lock);
    XkbLockModifiers(m_display, XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(m_display, False);
}

unsigned long FakeInput::focusNewWindow(bool ownPid)
{
    const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 50, 50, 0, 0, 0);
    if (ownPid) {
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
    XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
    XSync(m_display, False);
    return window;
}

} // namespace korvel::test

namespace korvel::test {

bool FakeInput::focusWindowOf(long pid, int timeoutMs)
{
    const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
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
