// The telephone driver on the installed engine, against Kamailio and far-end
// engines: registration and its failures, calls both ways, busy, missed and
// finished calls, DTMF, and re-initialisation after failed pings.
#include "tests/intdrivers/sipfixture.h"
#include "tests/voipsupport/farend.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>

using namespace korvel;
using namespace korvel::test;

namespace {

class SipCallsTest : public SipDriverFixture
{
protected:
    void SetUp() override
    {
        SipDriverFixture::SetUp();
        if (!Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        QString why;
        ASSERT_TRUE(server.start(&why)) << why.toStdString();
        realKit = true;
    }

    // The driver's settings for a server at `port` (Kamailio's by default).
    QString account(int port = 0, const QString &password = QLatin1String(Kamailio::kPassword),
                    int timeout = 3000) const
    {
        return QStringLiteral("<sipid>alice</sipid><sippass>%1</sippass><sipserver>%2</sipserver>"
                              "<sipserverport>%3</sipserverport><localport>%4</localport>"
                              "<videoindeviceindex>5000</videoindeviceindex><timeout>%5</timeout>"
                              "<ringobj>ring</ringobj><missedlistobj>missed</missedlistobj>"
                              "<refusedlistobj>refused</refusedlistobj>")
                   .arg(password, server.host())
                   .arg(port ? port : server.port())
                   .arg(localPort ? localPort : Kamailio::freeUdpPort("127.0.0.1"))
                   .arg(timeout)
               + EventSettings();
    }
    QString alice() const { return QStringLiteral("sip:alice@") + server.host(); }
    bool waitForRef(const QString &ref, int ms = 15000)
    {
        return PumpUntil([&] { return refsSent().contains(ref); }, ms);
    }

    Kamailio server;
    int localPort = 0;  // 0: a free one
};

TEST_F(SipCallsTest, PlacesACallWithDtmfBothWaysUntilTheFarEndHangsUp)
{
    Party bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.registerAt(server));
    configure(account(), false);
    ASSERT_TRUE(make());
    EXPECT_TRUE(drv->Registered());
    EXPECT_EQ(drv->LocalIp(), QStringLiteral("127.0.0.1"));  // the route to 127.0.0.2

    ASSERT_TRUE(act(QStringLiteral("<action>call</action><destination>bob</destination>")));
    ASSERT_TRUE(bob.waitFor(Kind::InviteIncoming));
    EXPECT_EQ(bob.find(Kind::InviteIncoming)->caller, alice());
    ASSERT_TRUE(waitForRef(QStringLiteral("onconnected")));
    const int session = bob.find(Kind::InviteIncoming)->session;
    ASSERT_EQ(bob.kit.answerCall(session), 0);
    ASSERT_TRUE(waitForRef(QStringLiteral("onestablished")));
    EXPECT_TRUE(drv->ActiveCallTaken());

    ASSERT_TRUE(act(QStringLiteral("<action>senddtmf</action><dtmf>#</dtmf>")));
    ASSERT_TRUE(bob.waitFor(Kind::ReceivedDtmfTone));
    EXPECT_EQ(bob.find(Kind::ReceivedDtmfTone)->tone, 11);
    ASSERT_EQ(bob.kit.sendDtmf(session, 5), 0);
    ASSERT_TRUE(waitForRef(QStringLiteral("ondtmfreceived")));
    EXPECT_EQ(sent.back().values.last(), QStringLiteral("5"));

    ASSERT_EQ(bob.kit.terminateCall(session), 0);
    ASSERT_TRUE(waitForRef(QStringLiteral("onfinished")));
    EXPECT_EQ(drv->ActiveCall(), 0);
}

TEST_F(SipCallsTest, IncomingCallsAreRefusedWhenBusyMissedAndTaken)
{
    Party bob(QStringLiteral("bob")), carol(QStringLiteral("carol"));
    ASSERT_TRUE(bob.registerAt(server));
    ASSERT_TRUE(carol.registerAt(server));
    configure(account(), false);
    ASSERT_TRUE(make());

    // Bob rings; Carol, calling meanwhile, hears busy.
    const int first = bob.kit.call(alice(), true);
    ASSERT_TRUE(waitForRef(QStringLiteral("onringing")));
    EXPECT_EQ(texts["ring"], QStringLiteral("bob"));
    carol.kit.call(alice(), true);
    ASSERT_TRUE(carol.waitFor(Kind::InviteFailure));
    EXPECT_EQ(carol.find(Kind::InviteFailure)->code, 486);
    EXPECT_TRUE(texts["refused"].contains(QStringLiteral(": sip:carol@127.0.0.2</li>")));

    // Bob gives up: a missed call.
    bob.kit.terminateCall(first);
    ASSERT_TRUE(waitForRef(QStringLiteral("onmissed")));
    EXPECT_TRUE(texts["missed"].contains(QStringLiteral(": bob</li>")));

    // Bob again; this time the call is taken and ended here.
    bob.events.clear();
    bob.kit.call(alice(), true);
    ASSERT_TRUE(PumpUntil([&] { return refsSent().count(QStringLiteral("onringing")) == 2; }));
    ASSERT_TRUE(act(QStringLiteral("<action>takecall</action>")));
    ASSERT_TRUE(bob.waitFor(Kind::InviteAnswered));
    ASSERT_TRUE(act(QStringLiteral("<action>endcall</action>")));
    ASSERT_TRUE(bob.waitFor(Kind::InviteClosed));
}

TEST_F(SipCallsTest, BadServersFailWithoutHangingAndALaterRegistrationWorks)
{
    // A server that never answers and one that answers garbage.
    QUdpSocket silent, garbage;
    ASSERT_TRUE(silent.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    ASSERT_TRUE(garbage.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QObject::connect(&garbage, &QUdpSocket::readyRead, [&] {
        while (garbage.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 port = 0;
            QByteArray in(int(garbage.pendingDatagramSize()), '\0');
            garbage.readDatagram(in.data(), in.size(), &from, &port);
            garbage.writeDatagram("SIP/2.0 ???\r\n\x01\x02 garbage\r\n\r\n", from, port);
        }
    });
    const struct
    {
        const char *name;
        int port;
        QString password;
    } cases[] = {
        {"wrong password", server.port(), QStringLiteral("wrong")},
        {"silent server", silent.localPort(), QLatin1String(Kamailio::kPassword)},
        {"garbage server", garbage.localPort(), QLatin1String(Kamailio::kPassword)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        configure(account(c.port, c.password, 1000), false);
        QElapsedTimer t;
        t.start();
        QString error;
        EXPECT_FALSE(make(&error));
        EXPECT_EQ(error, QStringLiteral("Fatal error during the SIP-registration"));
        // The time-out (1 s) bounds the wait; the rest is setting up the
        // engine, slow on a busy machine.
        EXPECT_LT(t.elapsed(), 15000);
    }
    configure(account(), false);
    ASSERT_TRUE(make());
    EXPECT_TRUE(drv->Registered());
}

TEST_F(SipCallsTest, ThreeFailedPingsRegisterAnew)
{
    configure(account() + QStringLiteral("<pingserver>-no-host</pingserver>"), false);
    ASSERT_TRUE(make());
    sent.clear();
    for (int i = 0; i < 3; ++i)
        drv->PingTimerTimer();
    EXPECT_TRUE(statusHas(QStringLiteral("sip: Bad Ping!")));
    EXPECT_EQ(kitsMade, 2);
    EXPECT_TRUE(drv->Registered());
    EXPECT_EQ(refsSent(), (QStringList{QStringLiteral("onregisterfailure"), QStringLiteral("onregistersuccess")}));
}

} // namespace

TEST_F(SipCallsTest, SignalingLogHidesTheCredentials)
{
    configure(account() + QStringLiteral("<logsignaling>T</logsignaling>"), false);
    ASSERT_TRUE(make());
    ASSERT_TRUE(PumpUntil([] {
        return RecordedStatusLines().filter(QStringLiteral("Authorization: <hidden>")).size() > 0;
    }));
    const QStringList lines = RecordedStatusLines().filter(QStringLiteral("sip: Signaling: "));
    EXPECT_FALSE(lines.filter(QStringLiteral("REGISTER sip:")).isEmpty());
    EXPECT_TRUE(lines.filter(QStringLiteral("response=")).isEmpty()) << qPrintable(lines.join('\n'));
    drv.reset();
    // Off by default.
    ClearRecordedStatusLines();
    configure(account(), false);
    ASSERT_TRUE(make());
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(RecordedStatusLines().filter(QStringLiteral("Signaling:")).isEmpty());
}

TEST_F(SipCallsTest, AutomaticAnswerOnlyForListedCallersThroughTheServer)
{
    Party bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.registerAt(server));
    localPort = Kamailio::freeUdpPort("127.0.0.1");
    configure(account() + QStringLiteral("<autoanswer>T</autoanswer><autoanswerid>sip:bob@127.0.0.2</autoanswerid>"),
              false);
    ASSERT_TRUE(make());

    // Through the server: answered at once.
    const int call = bob.kit.call(alice(), true);
    ASSERT_TRUE(bob.waitFor(Kind::InviteAnswered));
    EXPECT_EQ(refsSent(), QStringList{QStringLiteral("onestablished")});
    bob.kit.terminateCall(call);
    ASSERT_TRUE(waitForRef(QStringLiteral("onfinished")));

    // The same caller straight to our port, past the server: not answered.
    Party direct(QStringLiteral("bob"));
    TVoipSettings s = direct.settings(server);
    s.proxyServer.clear();
    ASSERT_EQ(direct.kit.initialize(s), 0);
    direct.kit.setVideoDeviceId(5000);
    linphone_core_set_guess_hostname(direct.kit.engine(), FALSE);
    linphone_core_set_primary_contact(direct.kit.engine(), "sip:bob@127.0.0.2");
    direct.kit.call(QStringLiteral("sip:alice@127.0.0.1:%1").arg(localPort), true);
    ASSERT_TRUE(PumpUntil([] { return !RecordedStatusLines().filter(QStringLiteral("No automatic answer")).isEmpty(); }))
        << qPrintable(RecordedStatusLines().join(QLatin1Char(10)));
    EXPECT_FALSE(drv->ActiveCallTaken());
    EXPECT_EQ(direct.find(Kind::InviteAnswered), nullptr);
}
