// The round About window: its disc, its placement into the work area, and,
// under the test's X server, clicks outside the disc reaching the window
// below it.
#include <gtest/gtest.h>

#include "tools/toolstest.h"

#include "support/testsupport.h"
#include "tools/common/aboutwindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using korvel::tools::FitIntoWorkArea;
using korvel::tools::TAbout;

namespace {

TEST(AboutWindow, FitIntoWorkAreaTable)
{
    // The area ends before x 1000 and y 730, so a 300 by 300 window at (900, 600) moves back to
    // (700, 430). A window larger than the area is cut to its size on that axis and starts at its
    // edge.
    const QRect area(0, 30, 1000, 700);   // a panel across the top
    struct Case
    {
        QRect window;
        QRect fitted;
    } cases[] = {
        {{100, 100, 300, 300}, {100, 100, 300, 300}},
        {{-50, 10, 300, 300}, {0, 30, 300, 300}},
        {{900, 600, 300, 300}, {700, 430, 300, 300}},
        {{10, 10, 300, 900}, {10, 30, 300, 700}},
        {{-20, 40, 1200, 300}, {0, 40, 1000, 300}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FitIntoWorkArea(c.window, area), c.fitted) << c.window.x() << "," << c.window.y();
}

TEST(AboutWindow, DiscShapeAndVersionLabel)
{
    TAbout about;
    const QRegion mask = about.mask();
    for (const QPoint inside : {QPoint(150, 150), QPoint(150, 2), QPoint(2, 150), QPoint(297, 150)})
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
    // These corners lie about 209 pixels from the middle at (150, 150), the rim points above at
    // most 148.
    for (const QPoint outside : {QPoint(2, 2), QPoint(297, 2), QPoint(2, 297), QPoint(297, 297)})
        EXPECT_FALSE(mask.contains(outside)) << outside.x() << "," << outside.y();
    EXPECT_TRUE(TAbout::VersionText("Prefora").startsWith("Prefora V"));
    EXPECT_EQ(TAbout::VersionText("Prefora").count('.'), 3);
}

TEST(AboutOnX11Child, ClicksOutsideTheDiscPassThroughAndItFitsTheScreen)
{
    if (qgetenv("KORVEL_ABOUT_X11_CHILD") != "1")
        GTEST_SKIP() << "runs only in the child started by AboutOnX11";
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window below = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 500, 500, 0, 0, 0);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the window: it must stay at the root's origin
    // to lie under the whole About window.
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, below, CWOverrideRedirect, &attributes);
    XSelectInput(display, below, ButtonPressMask);
    XMapWindow(display, below);
    // Qt shows its window over another connection, so the server must have handled these requests
    // first for the About window to come out on top.
    XSync(display, False);

    TAbout about;
    about.move(100, 100);
    about.show();
    ASSERT_TRUE(korvel::test::pumpUntil([&] { return about.isVisible() && about.geometry().topLeft() == QPoint(100, 100); }, 3000));
    korvel::test::pumpUntil([] { return false; }, 300);   // mapped and shaped on the server

    // Returns how many presses reached the window below. Reading them also empties the queue, so
    // one click's events do not count for the next.
    auto clickAt = [&](int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        korvel::test::pumpUntil([] { return false; }, 200);
        int presses = 0;
        XEvent event;
        while (XCheckWindowEvent(display, below, ButtonPressMask, &event))
            ++presses;
        return presses;
    };
    // With the window at (100, 100) this is its point (3, 3), about 208 pixels from the middle;
    // (250, 250) is the middle itself.
    EXPECT_EQ(clickAt(103, 103), 1) << "the corner of the square lies outside the disc";
    EXPECT_EQ(clickAt(250, 250), 0) << "the disc itself takes the click";

    const QRect area = about.screen()->availableGeometry();
    // Puts the window partly beyond the right and bottom edges; showing it again must bring it
    // wholly into the work area.
    about.move(area.right() - 100, area.bottom() - 50);
    about.hide();
    about.show();
    EXPECT_TRUE(korvel::test::pumpUntil([&] { return area.contains(about.geometry()); }, 3000))
        << about.geometry().x() << "," << about.geometry().y();

    about.close();
    XDestroyWindow(display, below);
    XCloseDisplay(display);
}

// The platform is fixed once the QApplication exists, so the X11 part needs a process of its own.
// This test starts its own program again with another environment and only the child's test
// selected.
TEST(AboutOnX11, ChildRunOnTheTestServer)
{
    const QByteArray displayName = qgetenv("KORVEL_X11_DISPLAY");
    if (displayName.isEmpty() || qgetenv("KORVEL_ABOUT_X11_CHILD") == "1")
        GTEST_SKIP() << "needs the test script's X server (KORVEL_X11_DISPLAY)";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromUtf8(displayName));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("KORVEL_ABOUT_X11_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=AboutOnX11Child.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A skipped test also ends with exit code 0; this line shows that the child's test really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
