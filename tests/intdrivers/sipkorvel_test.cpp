// The real program with the telephone driver: it registers at the test's
// Kamailio from its configuration, calls the far end from an entry's fire
// list, ends through the driver's events, and on an X server shows its
// missed-call list in an icon.
#include "intdrivers/sipkorvelfixture.h"
#include "support/screengrab.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// The configuration of a run that ends by itself: executedown and execute in the first command
// list bring entry e1 to fire, its fire list tells the sip driver to call bob, and the driver's
// finished event runs the command list hungup, which shuts the program down. The id hungup has to
// match in the driver's settings and in the command list, or the end of the call would not end the
// program. Host and password go into the XML unescaped, so neither may hold markup characters.
QByteArray configuration(const Kamailio &server)
{
    // Nested into the hungup list below, so the end of the call is what ends the process.
    const QByteArray shutdown = "<command type=\"internal\"><action>shutdown</action></command>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile>"
           "<screen><invisible>True</invisible></screen><internaldriversettings>"
           "<driver name=\"sip\"><sipid>alice</sipid><sippass>" + QByteArray(Kamailio::kPassword) + "</sippass>"
           "<sipserver>" + server.host().toUtf8() + "</sipserver>"
           "<sipserverport>" + QByteArray::number(server.port()) + "</sipserverport>"
           "<localport>" + QByteArray::number(Kamailio::freeUdpPort("127.0.0.1")) + "</localport>"
           "<videoindeviceindex>5000</videoindeviceindex><finished>hungup</finished>"
           "<missedlistobj>calls</missedlistobj></driver>"
           "</internaldriversettings><driversettings/></user_profile>"
           "<objectlist>"
           "<object id=\"dial\"><xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth><ywidth>100</ywidth>"
           "<text><content>Bob</content></text></object>"
           "<object id=\"calls\"><xpos>200</xpos><ypos>0</ypos><xwidth>100</xwidth><ywidth>100</ywidth></object>"
           "</objectlist><menulist><start>m1</start><menu id=\"m1\">"
           "<entry type=\"object\" id=\"e1\"><ref>dial</ref><fire><command type=\"intdriver\"><driver>sip</driver>"
           "<data><action>call</action><destination>bob</destination></data></command></fire></entry>"
           "<entry type=\"object\" id=\"e2\"><ref>calls</ref></entry></menu></menulist>"
           "<commandlist><command id=\"hungup\" type=\"list\">" + shutdown + "</command></commandlist>"
           "<firstcommandlist><command type=\"internal\"><action>executedown</action></command>"
           "<command type=\"internal\"><action>execute</action></command></firstcommandlist>"
           "</configuration>\n";
}

// Bob is registered in the base class's SetUp, before a test body starts the program, so the call
// from the fire list has someone to reach.
class SipKorvel : public SipKorvelTest
{
protected:

    // startOn writes the file, sets the audio device and launches the process, so a test makes its
    // own environment changes before calling this.
    void start(const QByteArray &config, const QStringList &args = {}) { startOn(config, args); }
};

} // namespace

TEST_F(SipKorvel, RegistersCallsFromAFireListAndEndsOnTheFinishedEvent)
{
    start(configuration(server));

    // Bob answers the call and hangs up after a moment.
    ASSERT_TRUE(bob.waitFor(Kind::InviteIncoming, 30000)) << qPrintable(korvel.status());
    // The wait above succeeded, so find has an event to give; the copy keeps the session number
    // for the answer and the hang-up.
    const TVoipEvent call = *bob.find(Kind::InviteIncoming);
    // The address is put together from sipid and sipserver, so this literal holds only while
    // server.host() is 127.0.0.2.
    EXPECT_EQ(call.caller, QStringLiteral("sip:alice@127.0.0.2"));
    ASSERT_EQ(bob.kit.answerCall(call.session), 0);
    // The condition is never true, so this pumps events for the full 500 ms. Hanging up at once
    // could end the call before the program logs established, which is checked below.
    PumpUntil([] { return false; }, 500);
    bob.kit.terminateCall(call.session);

    // The test sends no stop of its own: Bob's hang-up raises finished, and hungup does the
    // shutdown.
    ASSERT_TRUE(korvel.finish(30000)) << qPrintable(korvel.status());
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    const QString status = korvel.status();
    for (const char *line : {"sip: Register Success", "sip: Placed call to \"sip:bob@127.0.0.2\": ",
                             "Sip Event: connected", "Sip Event: established", "Sip Event: finished"})
        EXPECT_TRUE(status.contains(QLatin1String(line))) << line << "\n" << qPrintable(status);
    EXPECT_TRUE(korvel.dialogs().isEmpty());
}

namespace {

// On a white kiosk screen: the entry that calls Bob on the left, the
// missed-call list in a white icon on the right. The first finished call
// and the missed call each note themselves in the status log; the missed
// call ends the run a while later.
QByteArray listConfiguration(const Kamailio &server)
{
    const QByteArray port = QByteArray::number(Kamailio::freeUdpPort("127.0.0.1"));
    // Positions and sizes count in parts of 32767 of the screen, as the test's rectangle assumes:
    // on a screen 1024 wide the dial object ends near 250 and the list starts at 1024 * 16384 /
    // 32767 = 512, so Bob's entry stays out of the right half. calldone only writes its line and
    // leaves the program running for the second call. missedshown writes its line before the
    // sleep, which gives the test time to grab the screen before the shutdown.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile>"
           "<screen><kioskmode>True</kioskmode><bgcolor>#ffffff</bgcolor></screen><internaldriversettings>"
           "<driver name=\"sip\"><sipid>alice</sipid><sippass>" + QByteArray(Kamailio::kPassword) + "</sippass>"
           "<sipserver>" + server.host().toUtf8() + "</sipserver>"
           "<sipserverport>" + QByteArray::number(server.port()) + "</sipserverport>"
           "<localport>" + port + "</localport>"
           "<videoindeviceindex>5000</videoindeviceindex><finished>calldone</finished><missed>missedshown</missed>"
           "<missedlistobj>calls</missedlistobj></driver>"
           "</internaldriversettings><driversettings/></user_profile>"
           "<objectlist>"
           "<object id=\"dial\"><xpos>0</xpos><ypos>0</ypos><xwidth>8000</xwidth><ywidth>8000</ywidth>"
           "<bgcolor>white</bgcolor><text><content>Bob</content></text></object>"
           "<object id=\"calls\"><xpos>16384</xpos><ypos>0</ypos><xwidth>16000</xwidth><ywidth>16000</ywidth>"
           "<bgcolor>white</bgcolor><text><size>1500</size></text></object>"
           "</objectlist><menulist><start>m1</start><menu id=\"m1\">"
           "<entry type=\"object\" id=\"e1\"><ref>dial</ref><fire><command type=\"intdriver\"><driver>sip</driver>"
           "<data><action>call</action><destination>bob</destination></data></command></fire></entry>"
           "<entry type=\"object\" id=\"e2\"><ref>calls</ref></entry></menu></menulist>"
           "<commandlist>"
           "<command id=\"calldone\" type=\"list\"><command type=\"internal\"><action>writetostatus</action>"
           "<data>FIRST CALL DONE</data></command></command>"
           "<command id=\"missedshown\" type=\"list\"><command type=\"internal\"><action>writetostatus</action>"
           "<data>MISSED CALL LISTED</data></command>"
           "<command type=\"internal\"><action>sleep</action><data>4000</data></command>"
           "<command type=\"internal\"><action>shutdown</action></command></command>"
           "</commandlist>"
           "<firstcommandlist><command type=\"internal\"><action>executedown</action></command>"
           "<command type=\"internal\"><action>execute</action></command></firstcommandlist>"
           "</configuration>\n";
}

int DarkPixels(const QImage &shot, const QRect &area)
{
    int n = 0;
    // QRect's bottom and right are the last row and column inside the area, hence the <=. Each
    // comparison adds 0 or 1: gray 127 counts, 128 and white do not. The area has to lie inside
    // the picture.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(shot.pixel(x, y)) < 128;
    return n;
}

} // namespace

TEST_F(SipKorvel, ShowsTheMissedCallListInAnIcon)
{
    const QByteArray display = qgetenv("KORVEL_X11_DISPLAY");
    if (display.isEmpty())
        GTEST_SKIP() << "needs the test script's X server (KORVEL_X11_DISPLAY)";
    // Both variables have to be set before start, because the process takes its environment at
    // launch.
    korvel.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    korvel.setEnvironment(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(display));
    start(listConfiguration(server), {QStringLiteral("-t")});
    // Searches the whole log so far, so a text waited for must not occur earlier for another
    // reason. Gives false when ms pass without it.
    const auto statusHas = [&](const char *text, int ms = 30000) {
        return PumpUntil([&] { return korvel.status().contains(QLatin1String(text)); }, ms);
    };

    // The call from the fire list, answered and ended by Bob: no list entry.
    ASSERT_TRUE(bob.waitFor(Kind::InviteIncoming, 30000)) << qPrintable(korvel.status());
    const int answered = bob.find(Kind::InviteIncoming)->session;
    ASSERT_EQ(bob.kit.answerCall(answered), 0);
    PumpUntil([] { return false; }, 500);
    bob.kit.terminateCall(answered);
    // calldone writes this line, so the first call is over for the program too before Bob places
    // his own.
    ASSERT_TRUE(statusHas("FIRST CALL DONE")) << qPrintable(korvel.status());
    // Time for a repaint, so that an entry made for the answered call would be in the first
    // picture and fail the blank check.
    PumpUntil([] { return false; }, 1000);
    const QImage before = GrabScreen(display);

    // Bob calls and gives up while it rings: a missed call, listed.
    const int missed = bob.kit.call(QStringLiteral("sip:alice@") + server.host(), true);
    ASSERT_GE(missed, 1);
    // Hanging up before alice's side rings could leave the program without a call to miss.
    ASSERT_TRUE(bob.waitFor(Kind::InviteRinging));
    PumpUntil([] { return false; }, 500);
    bob.kit.terminateCall(missed);
    ASSERT_TRUE(statusHas("MISSED CALL LISTED")) << qPrintable(korvel.status());
    // The list has to be painted and grabbed within the sleep of missedshown; after that the
    // program shuts down.
    PumpUntil([] { return false; }, 1500);
    const QImage after = GrabScreen(display);

    ASSERT_TRUE(korvel.finish());
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    // Saved before the pixel counts, so the pictures are there to look at when those fail.
    if (const QByteArray keep = qgetenv("KORVEL_TEST_TMP"); !keep.isEmpty()) {
        before.save(QString::fromLocal8Bit(keep) + QStringLiteral("/siplist-before.png"));
        after.save(QString::fromLocal8Bit(keep) + QStringLiteral("/siplist-after.png"));
    }
    const QString status = korvel.status();
    for (const char *line : {"sip: Register Success", "Sip Event: established", "Sip Event: finished",
                             "Sip Event: ringing", "Sip Event: missed"})
        EXPECT_TRUE(status.contains(QLatin1String(line))) << line << "\n" << qPrintable(status);

    // The right half of the screen holds only the list icon: blank before
    // the missed call, showing its entry after it.
    const QRect list(after.width() * 16384 / 32767, 0, after.width() - after.width() * 16384 / 32767, after.height());
    // The area is worked out from the second picture and used on both, so they must be of one
    // size; a width of 1024 gives columns 512 to 1023. The two limits lie far apart: a few stray
    // dark pixels still pass as blank, while the entry's text must bring more than 500.
    EXPECT_LT(DarkPixels(before, list), 20);
    EXPECT_GT(DarkPixels(after, list), 500);
}
