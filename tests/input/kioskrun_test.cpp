// Kiosk mode of the real program on a private X server, bare and under the
// openbox window manager: the window has no frame, covers the whole screen
// from its corner, and a minimise that the window manager carries out is
// undone at once (a kiosk has no panel to bring it back from).
#include "input/xserver.h"
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

// Last: Xlib's macros would clash with the names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace korvel::test;

namespace {

constexpr int kScreenWidth = 1280;   // PrivateXServer's screen
constexpr int kScreenHeight = 1024;

QByteArray kioskConfiguration()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<kioskmode>True</kioskmode><bgcolor>#ffffff</bgcolor></screen><input/><driversettings/>"
           "<internaldriversettings/>"
           "</user_profile><objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth>"
           "<ywidth>100</ywidth></object></objectlist><menulist><start>m</start><menu id=\"m\">"
           + mark("onmenuenter", "menu m") + "<entry type=\"object\" id=\"e1\"><ref>o1</ref></entry>"
           "</menu></menulist></configuration>\n";
}

template<typename Condition>
bool waitUntil(Condition condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

std::vector<unsigned long> cardinals(Display *display, Window w, const char *name)
{
    std::vector<unsigned long> values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 64, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data) == Success
        && data && format == 32) {
        const auto *longs = reinterpret_cast<const unsigned long *>(data);
        values.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return values;
}

// The program's viewable window that covers the screen, if it has one.
Window screenWindowOf(Display *display, long pid)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> pending{DefaultRootWindow(display)};
    for (int depth = 0; depth < 3 && !pending.empty(); ++depth) {
        std::vector<Window> next;
        for (Window under : pending) {
            if (!XQueryTree(display, under, &root, &parent, &children, &count))
                continue;
            for (unsigned int k = 0; k < count; ++k) {
                XWindowAttributes a{};
                if (!XGetWindowAttributes(display, children[k], &a) || a.map_state != IsViewable)
                    continue;
                if (a.width == kScreenWidth && a.height == kScreenHeight
                    && ProcessOfWindow(display, children[k]) == pid) {
                    const Window found = children[k];
                    XFree(children);
                    return found;
                }
                next.push_back(children[k]);
            }
            if (children)
                XFree(children);
            children = nullptr;
        }
        pending = std::move(next);
    }
    return 0;
}

// Asks the window manager to minimise `w`, as its minimise button does.
void requestMinimise(Display *display, Window w)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display, "WM_CHANGE_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 3; // IconicState
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

// Windows of the program and of the window manager come and go while the
// test looks at them: an error about one that just went ends nothing.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

TEST(KioskRun, CoversTheScreenWithoutFrameAndStaysThere)
{
    XSetErrorHandler(&ignoreError);
    for (const bool withWindowManager : {false, true}) {
        SCOPED_TRACE(withWindowManager ? "under openbox" : "bare X server");
        PrivateXServer server;
        ASSERT_TRUE(server.ok());
        std::optional<WindowManager> manager;
        if (withWindowManager) {
            manager.emplace(server);
            ASSERT_TRUE(manager->ok()) << "openbox did not start (scripts/install-deps installs it)";
        }
        Display *display = XOpenDisplay(server.display().c_str());
        ASSERT_NE(display, nullptr);

        ScratchDir dir;
        Korvel korvel(dir);
        korvel.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        korvel.setEnvironment(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
        korvel.start({QStringLiteral("-c") + dir.write(QStringLiteral("kiosk.qcfg"), kioskConfiguration()),
                      QStringLiteral("-t")});
        ASSERT_TRUE(korvel.waitForStatus(QStringLiteral("\"@menu m\""), 30000))
            << qPrintable(korvel.status()) << qPrintable(korvel.standardError());

        Window window = 0;
        int x = -1, y = -1;
        ASSERT_TRUE(waitUntil([&] { return (window = screenWindowOf(display, long(korvel.pid()))) != 0; }, 15000));
        // The window manager settles the frame after the mapping.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        window = screenWindowOf(display, long(korvel.pid()));
        ASSERT_TRUE(WindowOrigin(display, long(korvel.pid()), kScreenWidth, kScreenHeight, x, y));
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        if (withWindowManager) {
            EXPECT_EQ(cardinals(display, window, "_NET_FRAME_EXTENTS"), (std::vector<unsigned long>{0, 0, 0, 0}));
            requestMinimise(display, window);
            // Gone for a moment at most.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            EXPECT_TRUE(waitUntil([&] { return screenWindowOf(display, long(korvel.pid())) != 0; }, 10000))
                << "the minimised window did not come back";
        }
        XCloseDisplay(display);
        korvel.stop();
    }
}

} // namespace
