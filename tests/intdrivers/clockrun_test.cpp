// A whole run of the real program on an X server: its start menu shows a
// clock icon, the first command list notes that in the status log, and a
// screenshot of the screen shows the running clock.
#include "main/korvelprocess.h"
#include "support/screengrab.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

using namespace korvel;
using test::GrabScreen;
using test::Korvel;

namespace {

struct Counts
{
    int green = 0, dark = 0, red = 0;
};

Counts CountColours(const QImage &shot, const QRect &area)
{
    Counts c;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60)
                ++c.green;
            else if (qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60)
                ++c.dark;
            else if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60)
                ++c.red;
        }
    return c;
}

const char kConfiguration[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>"
    "<user_profile><screen><kioskmode>True</kioskmode><bgcolor>#ffffff</bgcolor></screen>"
    "<internaldriversettings><driver name=\"analogclock\"/></internaldriversettings><driversettings/></user_profile>"
    "<objectlist>"
    "<object id=\"clock\"><xpos>0</xpos><ypos>0</ypos><xwidth>16000</xwidth><ywidth>16000</ywidth>"
    "<custom type=\"intdriver\"><driver>analogclock</driver><backgroundcolor>#00ff00</backgroundcolor>"
    "<drawshadow>F</drawshadow></custom>"
    "<oncustomerror><command type=\"internal\"><action>writetostatus</action><data>CLOCK FAILED</data></command></oncustomerror>"
    "</object>"
    "</objectlist><menulist><start>m1</start><menu id=\"m1\">"
    "<entry type=\"object\" id=\"e1\"><ref>clock</ref></entry></menu></menulist>"
    "<firstcommandlist>"
    "<command type=\"internal\"><action>writetostatus</action><data>CLOCK SHOWN</data></command>"
    "<command type=\"internal\"><action>sleep</action><data>8000</data></command>"
    "<command type=\"internal\"><action>shutdown</action></command>"
    "</firstcommandlist></configuration>\n";

} // namespace

TEST(ClockRun, TheStartMenuShowsARunningClock)
{
    const QByteArray display = qgetenv("KORVEL_X11_DISPLAY");
    if (display.isEmpty())
        GTEST_SKIP() << "needs the test script's X server (KORVEL_X11_DISPLAY)";

    test::ScratchDir dir;
    const QString file = dir.write(QStringLiteral("clock.qcfg"), kConfiguration);
    Korvel korvel(dir);
    korvel.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    korvel.setEnvironment(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(display));
    korvel.start({QStringLiteral("-c") + file, QStringLiteral("-t")});
    ASSERT_TRUE(korvel.waitForStatus(QStringLiteral("CLOCK SHOWN"), 30000)) << qPrintable(korvel.status());
    // The window is mapped and painted a moment after the start list ran,
    // later on a busy machine: the screen is looked at until the clock's
    // background is there, within the few seconds the program stays.
    QImage shot;
    QRect icon;
    Counts inside;
    QElapsedTimer waited;
    waited.start();
    do {
        QThread::msleep(250);
        shot = GrabScreen(display);
        if (shot.isNull())
            continue;
        // The icon fills nearly the top-left quarter of the kiosk window.
        icon = QRect(0, 0, shot.width() * 16000 / 32767, shot.height() * 16000 / 32767);
        inside = CountColours(shot, icon.adjusted(10, 10, -10, -10));
    } while (inside.green <= icon.width() * icon.height() / 2 && waited.elapsed() < 6000);
    ASSERT_TRUE(korvel.finish());
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    ASSERT_FALSE(shot.isNull());
    if (const QByteArray keep = qgetenv("KORVEL_TEST_TMP"); !keep.isEmpty())
        shot.save(QString::fromLocal8Bit(keep) + QStringLiteral("/clockrun.png"));

    const QString status = korvel.status();
    EXPECT_FALSE(status.contains(QStringLiteral("CLOCK FAILED"))) << qPrintable(status);
    EXPECT_FALSE(status.contains(QStringLiteral("IDRV"))) << qPrintable(status);

    // The clock's background, its black ticks and hands and its red second
    // hand.
    const int w = icon.width();
    const int h = icon.height();
    EXPECT_GT(inside.green, icon.width() * icon.height() / 2);
    EXPECT_GT(inside.dark, 500);
    EXPECT_GT(inside.red, 50);
    // Outside the icon there is no clock.
    const Counts outside = CountColours(shot, QRect(w + 20, h + 20, shot.width() - w - 40, shot.height() - h - 40));
    EXPECT_EQ(outside.green, 0);
}
