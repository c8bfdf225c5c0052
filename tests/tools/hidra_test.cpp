// Hidra under the test's own X server: a dock window made here is unmapped
// and mapped again by the built program; other windows stay as they are.
// Xlib's macros (None, Bool, ...) must come after GoogleTest and Qt.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "support/testsupport.h"
#include "tools/hidra/docks.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace {

class HidraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_displayName = qgetenv("KORVEL_X11_DISPLAY");
        if (m_displayName.isEmpty())
            GTEST_SKIP() << "needs the test script's X server (KORVEL_X11_DISPLAY)";
        m_display = XOpenDisplay(m_displayName.constData());
        ASSERT_NE(m_display, nullptr);
        m_dock = makeWindow("_NET_WM_WINDOW_TYPE_DOCK");
        m_normal = makeWindow("_NET_WM_WINDOW_TYPE_NORMAL");
    }
    void TearDown() override
    {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_dock);
        XDestroyWindow(m_display, m_normal);
        XCloseDisplay(m_display);
    }

    Window makeWindow(const char *type)
    {
        const Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 50, 20, 0, 0, 0);
        const Atom typeAtom = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        const Atom value = XInternAtom(m_display, type, False);
        XChangeProperty(m_display, w, typeAtom, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&value), 1);
        XMapWindow(m_display, w);
        XSync(m_display, False);
        return w;
    }

    bool mapped(Window w)
    {
        XWindowAttributes a{};
        XGetWindowAttributes(m_display, w, &a);
        return a.map_state != IsUnmapped;
    }

    void runHidra(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromUtf8(m_displayName));
        p.setProcessEnvironment(env);
        p.start(korvel::test::binDir() + "/Hidra", args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(p.readAllStandardError().isEmpty());
    }

    QByteArray m_displayName;
    Display *m_display = nullptr;
    Window m_dock = 0;
    Window m_normal = 0;
};

TEST_F(HidraTest, HidesAndShowsOnlyDocks)
{
    struct Step
    {
        QStringList args;
        bool dockMapped;
    } steps[] = {
        {{}, false},
        {{}, false},                  // twice: stays hidden
        {{"-unhide"}, true},
        {{"-UNHIDE"}, false},         // the comparison is exact
        {{"-unhide", "x"}, true},
        {{"x", "-unhide"}, false},    // only the first argument counts
    };
    for (const Step &s : steps) {
        runHidra(s.args);
        EXPECT_EQ(mapped(m_dock), s.dockMapped) << s.args.join(' ').toStdString();
        EXPECT_TRUE(mapped(m_normal));
    }
}

TEST_F(HidraTest, FindsUnmappedDocksToo)
{
    XUnmapWindow(m_display, m_dock);
    XSync(m_display, False);
    const std::vector<Window> docks = korvel::hidra::DockWindows(m_display);
    EXPECT_NE(std::find(docks.begin(), docks.end(), m_dock), docks.end());
    EXPECT_EQ(std::find(docks.begin(), docks.end(), m_normal), docks.end());
}

} // namespace
