/*
 * Checks helpers that switch a window's close button and its mouse transparency. Both work through
 * Qt window flags, so the tests also watch that visibility and unrelated flags survive the change.
 */
#include "core/common/windowhelpers.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace korvel;

TEST(WindowHelpers, CloseCommand)
{
    QWidget window;
    window.show();
    DisableSysMenuClose(&window);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowTitleHint));
    // Qt hides a widget when its window flags are set, so the helper has to show a visible window
    // again.
    EXPECT_TRUE(window.isVisible());

    EnableSysMenuClose(&window);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(window.isVisible());

    QWidget plain;
    const Qt::WindowFlags before = plain.windowFlags();
    EnableSysMenuClose(&plain); // already has its close button
    EXPECT_EQ(plain.windowFlags(), before);
    EnableSysMenuClose(nullptr);
}

TEST(WindowHelpers, MouseTransparency)
{
    QWidget window;
    QWidget child(&window);
    window.show();

    SetWindowTransparent(&window, true);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window.isVisible());
    SetWindowTransparent(&window, false);
    EXPECT_FALSE(window.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowTransparentForInput));

    // A child gets only the attribute: giving it window flags could detach it from its parent and
    // make it a window of its own.
    const Qt::WindowFlags childFlags = child.windowFlags();
    SetWindowTransparent(&child, true);
    EXPECT_TRUE(child.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(child.windowFlags(), childFlags);
    EXPECT_FALSE(child.isWindow());
}
