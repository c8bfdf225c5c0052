// Hidra on a desktop of its own: a bare X server with a dock window made
// here, and openbox with a tint2 panel, which the window manager puts into a
// frame of its own. The built program hides and shows the panel; windows of
// other types, and docks that it did not hide, stay as they are.
// Xlib's macros (None, Bool, ...) must come after GoogleTest and Qt.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "tools/paneldesktop.h"
#include "tools/hidra/docks.h"
#include "tools/hidra/hider.h"

#include <algorithm>

namespace {

using korvel::test::PanelDesktop;

// A window that vanishes while the test looks at it is no failure.
int ignoreErrors(Display *, XErrorEvent *) { return 0; }

struct DesktopCase
{
    const char *name;
    bool withWindowManager;
};

void PrintTo(const DesktopCase &c, std::ostream *out)
{
    *out << c.name;
}

class HidraTest : public ::testing::TestWithParam<DesktopCase>
{
protected:
    void SetUp() override
    {
        m_oldHandler = XSetErrorHandler(ignoreErrors);
        m_desktop = std::make_unique<PanelDesktop>(GetParam().withWindowManager);
        ASSERT_TRUE(m_desktop->ok()) << m_desktop->why().toStdString();
        m_display = m_desktop->display();
        m_normal = makeWindow("_NET_WM_WINDOW_TYPE_NORMAL", true);
        // A dock nobody shows, like a window manager's own unused one.
        m_unused = makeWindow("_NET_WM_WINDOW_TYPE_DOCK", false);
        m_dock = GetParam().withWindowManager ? m_desktop->panel() : makeWindow("_NET_WM_WINDOW_TYPE_DOCK", true);
        ASSERT_TRUE(korvel::test::pumpUntil([&] { return mapped(m_normal) && mapped(m_dock); }, 10000));
        m_unmappedDocks = unmappedRootDocks();
    }
    void TearDown() override
    {
        m_desktop.reset();
        XSetErrorHandler(m_oldHandler);
    }

    Window makeWindow(const char *type, bool map)
    {
        const Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 50, 20, 0, 0, 0);
        const Atom typeAtom = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        const Atom value = XInternAtom(m_display, type, False);
        XChangeProperty(m_display, w, typeAtom, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&value), 1);
        if (map)
            XMapWindow(m_display, w);
        XSync(m_display, False);
        return w;
    }

    bool mapped(Window w)
    {
        XWindowAttributes a{};
        return XGetWindowAttributes(m_display, w, &a) && a.map_state != IsUnmapped;
    }

    // The unmapped docks among the root window's children, read without
    // the program's own search: the window manager's and the test's.
    std::vector<Window> unmappedRootDocks()
    {
        std::vector<Window> docks;
        const Atom dock = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count);
        for (unsigned int i = 0; i < count; ++i) {
            const std::vector<unsigned long> types =
                korvel::test::windowProperty(m_display, children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM);
            if (std::find(types.begin(), types.end(), dock) != types.end() && !mapped(children[i]))
                docks.push_back(children[i]);
        }
        if (children)
            XFree(children);
        return docks;
    }

    void runHidra(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_desktop->displayName());
        p.setProcessEnvironment(env);
        p.start(korvel::test::binDir() + "/Hidra", args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(p.readAllStandardError().isEmpty());
    }

    // The panel's state and, under a window manager, the work area that
    // follows it once the manager has seen the change.
    bool settled(bool dockShown)
    {
        if (mapped(m_dock) != dockShown)
            return false;
        if (!GetParam().withWindowManager)
            return true;
        const int height = m_desktop->workAreaHeight();
        return dockShown ? height < PanelDesktop::kScreenHeight : height == PanelDesktop::kScreenHeight;
    }

    std::unique_ptr<PanelDesktop> m_desktop;
    XErrorHandler m_oldHandler = nullptr;
    Display *m_display = nullptr;
    Window m_dock = 0;
    Window m_normal = 0;
    Window m_unused = 0;
    std::vector<Window> m_unmappedDocks;
};

TEST_P(HidraTest, HidesAndShowsOnlyWhatItHid)
{
    ASSERT_NE(std::find(m_unmappedDocks.begin(), m_unmappedDocks.end(), m_unused), m_unmappedDocks.end());
    struct Step
    {
        QStringList args;
        bool dockShown;
    } steps[] = {
        {{"-unhide"}, true},          // nothing hidden yet: nothing to show
        {{}, false},
        {{}, false},                  // twice: stays hidden
        {{"-unhide"}, true},
        {{"-UNHIDE"}, false},         // the comparison is exact
        {{"-unhide", "x"}, true},
        {{"x", "-unhide"}, false},    // only the first argument counts
        {{"-unhide"}, true},
    };
    for (const Step &s : steps) {
        const std::string label = s.args.join(' ').toStdString();
        runHidra(s.args);
        EXPECT_TRUE(korvel::test::pumpUntil([&] { return settled(s.dockShown); }, 10000))
            << label << ": panel mapped " << mapped(m_dock) << ", work area " << m_desktop->workAreaHeight();
        EXPECT_TRUE(mapped(m_normal)) << label;
        for (Window w : m_unmappedDocks)
            EXPECT_FALSE(mapped(w)) << label << ": a dock that was never shown, 0x" << std::hex << w;
    }
    EXPECT_TRUE(korvel::hidra::HiddenDocks(m_display).empty()) << "shown again: nothing left to show";
}

TEST_P(HidraTest, FindsMappedAndUnmappedDocksOnly)
{
    const std::vector<Window> docks = korvel::hidra::DockWindows(m_display);
    for (Window w : {m_dock, m_unused})
        EXPECT_NE(std::find(docks.begin(), docks.end(), w), docks.end()) << std::hex << w;
    EXPECT_EQ(std::find(docks.begin(), docks.end(), m_normal), docks.end());
}

// A panel that went away after it was hidden, and a window that is no dock
// any more, are dropped from the list and never mapped.
TEST_P(HidraTest, ShowsOnlyListedWindowsThatAreStillDocks)
{
    const Window gone = makeWindow("_NET_WM_WINDOW_TYPE_DOCK", true);
    const Window retyped = makeWindow("_NET_WM_WINDOW_TYPE_DOCK", true);
    ASSERT_TRUE(korvel::test::pumpUntil([&] { return mapped(gone) && mapped(retyped); }, 10000));
    runHidra({});
    ASSERT_TRUE(korvel::test::pumpUntil([&] { return settled(false) && !mapped(retyped); }, 10000));
    const std::vector<Window> listed = korvel::hidra::HiddenDocks(m_display);
    for (Window w : {m_dock, gone, retyped})
        EXPECT_NE(std::find(listed.begin(), listed.end(), w), listed.end()) << std::hex << w;

    XDestroyWindow(m_display, gone);
    const Atom normal = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    XChangeProperty(m_display, retyped, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&normal), 1);
    XSync(m_display, False);
    runHidra({"-unhide"});
    EXPECT_TRUE(korvel::test::pumpUntil([&] { return settled(true); }, 10000));
    EXPECT_FALSE(mapped(retyped));
    EXPECT_TRUE(korvel::hidra::HiddenDocks(m_display).empty());
}

INSTANTIATE_TEST_SUITE_P(Desktops, HidraTest,
                         ::testing::Values(DesktopCase{"BareServer", false}, DesktopCase{"OpenboxTint2", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
