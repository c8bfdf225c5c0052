// The video frame on a real X server: the engine gets native windows to draw
// into, while the icons beside it stay non-native.
#include "tests/intdrivers/sipfixture.h"

#include <QProcess>

using namespace korvel;
using namespace korvel::test;

namespace {

// The suite name is part of the filter with which the test starts itself again, so renaming the
// class or the test means changing that string as well.
class SipVideoX11 : public SipDriverFixture
{
};

TEST_F(SipVideoX11, FrameHasNativeWindowsAndTheIconsStayNonNative)
{
    const QString display = qEnvironmentVariable("KORVEL_X11_DISPLAY");
    if (display.isEmpty())
        GTEST_SKIP() << "no X server for this test (KORVEL_X11_DISPLAY)";
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb")) {
        // This program runs offscreen: run the test again on the X server.
        QProcess inner;
        // A copy of the whole environment, because the inner run reads KORVEL_X11_DISPLAY too and
        // would skip without it. With the platform now xcb it passes this branch by and starts no
        // further process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SipVideoX11.FrameHasNativeWindowsAndTheIconsStayNonNative")});
        ASSERT_TRUE(inner.waitForFinished(30000));
        EXPECT_EQ(inner.exitCode(), 0) << inner.readAll().toStdString();
        return;
    }
    QWidget main;
    main.resize(800, 600);
    QWidget icon(&main);
    icon.setGeometry(100, 100, 400, 300);
    main.show();
    window = &main;
    icons[QStringLiteral("video")] = &icon;
    configure(QStringLiteral("<videoindeviceindex>0</videoindeviceindex><showlocalvideo>T</showlocalvideo>"));
    ASSERT_TRUE(make());
    EXPECT_NE(lastKit->localWindow, 0u);
    EXPECT_NE(lastKit->remoteWindow, 0u);
    EXPECT_NE(lastKit->localWindow, lastKit->remoteWindow);
    EXPECT_TRUE(kitLog.contains(QStringLiteral("setVideoImagePos(0,0,176,144|176,0,176,144)")));
    EXPECT_TRUE(act(QStringLiteral("<type>objectchange</type><changetype>create</changetype><id>video</id>"
                                   "<custom><objecttype>videoobj</objecttype></custom>")));
    // Two pictures of 176 by 144 side by side make 352 by 144, centred on the icon in main's
    // coordinates: x = 100 + 24 = 124, y = 100 + 78 = 178.
    EXPECT_EQ(drv->VideoFrame()->geometry(), QRect(100 + (400 - 352) / 2, 100 + (300 - 144) / 2, 352, 144));
    EXPECT_FALSE(icon.testAttribute(Qt::WA_NativeWindow));
    // The driver has to go before the widgets: they are locals and end with this body, while the
    // fixture's members live on.
    drv.reset();
}

} // namespace
