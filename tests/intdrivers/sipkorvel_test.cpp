// The real program with the telephone driver: it registers at the test's
// Kamailio from its configuration, calls the far end from an entry's fire
// list, and ends through the driver's events.
#include "main/korvelprocess.h"
#include "tests/voipsupport/farend.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

namespace {

QByteArray configuration(const Kamailio &server)
{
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

} // namespace

TEST(SipKorvel, RegistersCallsFromAFireListAndEndsOnTheFinishedEvent)
{
    if (!Kamailio::installed())
        GTEST_SKIP() << "kamailio is not installed";
    Kamailio server;
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    Party bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.registerAt(server));

    ScratchDir dir;
    const QString file = dir.write(QStringLiteral("sip.qcfg"), configuration(server));
    test::Korvel korvel(dir);
    korvel.setEnvironment(QStringLiteral("KORVEL_AUDIO_DEVICE"), QStringLiteral("null"));
    korvel.start({QStringLiteral("-c") + file});

    // Bob answers the call and hangs up after a moment.
    ASSERT_TRUE(bob.waitFor(Kind::InviteIncoming, 30000)) << qPrintable(korvel.status());
    const TVoipEvent call = *bob.find(Kind::InviteIncoming);
    EXPECT_EQ(call.caller, QStringLiteral("sip:alice@127.0.0.2"));
    ASSERT_EQ(bob.kit.answerCall(call.session), 0);
    PumpUntil([] { return false; }, 500);
    bob.kit.terminateCall(call.session);

    ASSERT_TRUE(korvel.finish(30000)) << qPrintable(korvel.status());
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    const QString status = korvel.status();
    for (const char *line : {"sip: Register Success", "sip: Placed call to \"sip:bob@127.0.0.2\": ",
                             "Sip Event: connected", "Sip Event: established", "Sip Event: finished"})
        EXPECT_TRUE(status.contains(QLatin1String(line))) << line << "\n" << qPrintable(status);
    EXPECT_TRUE(korvel.dialogs().isEmpty());
}
