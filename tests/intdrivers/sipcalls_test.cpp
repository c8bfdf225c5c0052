// The telephone driver on the installed engine, against Kamailio and far-end
// engines: registration and its failures, calls both ways, busy, missed and
// finished calls, DTMF, and re-initialisation after failed pings.
#include "tests/intdrivers/sipfixture.h"
#include "tests/voipsupport/farend.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTimer>
#include <QUdpSocket>

#include <csignal>

using namespace korvel;
using namespace korvel::test;

namespace {

// Each test starts with its own running Kamailio and no driver yet. It writes the settings with
// account(), hands them to configure() and builds the driver with make(). After that it steers the
// driver through act() and judges it by the events in `sent`, the object texts in `texts` and the
// recorded status lines, while Party objects or raw sockets play the other end.
class SipCallsTest : public SipDriverFixture
{
protected:
    void SetUp() override
    {
        SipDriverFixture::SetUp();
        // GTEST_SKIP returns from SetUp, and googletest then leaves out the test body as well. The
        // same holds for the failed assertion on the server's start, so a test body can count on a
        // running server.
        if (!Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        QString why;
        ASSERT_TRUE(server.start(&why)) << why.toStdString();
        // Must be set before a test calls make(), because the calls, registrations and media below
        // need the engine itself; some tests also reach into it through lastRealKit.
        realKit = true;
    }

    // The driver's settings for a server at `port` (Kamailio's by default).
    QString account(int port = 0, const QString &password = QLatin1String(Kamailio::kPassword),
                    int timeout = 3000) const
    {
        // The two-argument arg() fills %1 and %2; each later arg() fills the lowest marker still
        // left, so the order port, local port, time-out has to match %3, %4 and %5.
        // EventSettings() is added after the last arg(), so a percent sign in it cannot be taken
        // for a marker. With port and localPort at 0, the server's port and a free local one are
        // used.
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
    // Looks through everything sent so far, not just what arrives from now on: an event left over
    // from an earlier call satisfies it at once. Where the same event is awaited twice, clear
    // `sent` first or count the occurrences.
    bool waitForRef(const QString &ref, int ms = 15000)
    {
        return PumpUntil([&] { return refsSent().contains(ref); }, ms);
    }

    Kamailio server;
    // A test that sends datagrams straight to the driver sets this before account(); otherwise
    // every account() picks a port that the test does not learn.
    int localPort = 0;  // 0: a free one
};

// One call is followed through its whole life, each step waiting for the event of the step before:
// offered, connected, established, a key each way, finished. Bob acts on the session number that
// his own InviteIncoming event carried.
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
    // Expected before Bob answers: at this point his end has only been offered the call. The event
    // onestablished may come only after answerCall() below.
    ASSERT_TRUE(waitForRef(QStringLiteral("onconnected")));
    const int session = bob.find(Kind::InviteIncoming)->session;
    ASSERT_EQ(bob.kit.answerCall(session), 0);
    ASSERT_TRUE(waitForRef(QStringLiteral("onestablished")));
    EXPECT_TRUE(drv->ActiveCallTaken());

    ASSERT_TRUE(act(QStringLiteral("<action>senddtmf</action><dtmf>#</dtmf>")));
    ASSERT_TRUE(bob.waitFor(Kind::ReceivedDtmfTone));
    // Telephone events number the digits 0 to 9 as themselves, the star as 10 and the hash as 11,
    // so "#" arrives as 11. In the other direction tone 5 becomes the text "5".
    EXPECT_EQ(bob.find(Kind::ReceivedDtmfTone)->tone, 11);
    ASSERT_EQ(bob.kit.sendDtmf(session, 5), 0);
    ASSERT_TRUE(waitForRef(QStringLiteral("ondtmfreceived")));
    // Reads the newest event, so nothing else may be sent between the wait above and this line.
    EXPECT_EQ(sent.back().values.last(), QStringLiteral("5"));

    ASSERT_EQ(bob.kit.terminateCall(session), 0);
    ASSERT_TRUE(waitForRef(QStringLiteral("onfinished")));
    EXPECT_EQ(drv->ActiveCall(), 0);
}

// All calls go to one driver and `sent` is never cleared in between, so the later checks count
// events rather than look for them.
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
    // The refused list names the caller by the full address, while the ring object above shows
    // just the user part, "bob".
    EXPECT_TRUE(texts["refused"].contains(QStringLiteral(": sip:carol@127.0.0.2</li>")));
    // Bob calls a second time, from another telephone, while his first
    // call rings: the engine declines it itself; recorded as refused.
    Party bobsOther(QStringLiteral("bob"));
    ASSERT_TRUE(bobsOther.registerAt(server));
    bobsOther.kit.call(alice(), true);
    ASSERT_TRUE(bobsOther.waitFor(Kind::InviteFailure));
    ASSERT_TRUE(PumpUntil([&] { return texts["refused"].contains(QStringLiteral(": sip:bob@127.0.0.2</li>")); }))
        << qPrintable(texts["refused"]);
    // One for Carol and one for Bob's other telephone. The exact number also catches a refusal
    // that is reported twice, or one that the engine makes by itself and the driver does not
    // report.
    EXPECT_EQ(refsSent().count(QStringLiteral("onrejected")), 2);

    // Bob gives up: a missed call.
    bob.kit.terminateCall(first);
    // Bob ends the call while it still rings, so it counts as missed and not as finished.
    ASSERT_TRUE(waitForRef(QStringLiteral("onmissed")));
    EXPECT_TRUE(texts["missed"].contains(QStringLiteral(": bob</li>")));

    // Bob again; this time the call is taken and ended here.
    bob.events.clear();
    bob.kit.call(alice(), true);
    // Waits for the second onringing, because the one from Bob's first call is still in the list
    // and waitForRef() would return at once, before there is a call to take.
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
    // Both sockets sit on the Kamailio's own address, since account() can vary the port but not
    // the host. Port 0 lets the system choose; the cases below read the choice with localPort().
    ASSERT_TRUE(silent.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    ASSERT_TRUE(garbage.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QObject::connect(&garbage, &QUdpSocket::readyRead, [&] {
        // Empties the socket completely: Qt does not signal readyRead again while an earlier
        // datagram is still unread, so reading just one could leave the sender without further
        // answers.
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
    // All three failures must give the same error text, whether the server refuses, keeps silent
    // or answers nonsense. Every round replaces the settings and builds a driver anew, and the
    // good account after the loop shows that the failed attempts left nothing behind that hinders
    // a registration.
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

// The timer's handler is called directly, so the test need not wait for the ping interval.
// Clearing `sent` after make() removes what the first registration sent and allows the exact
// comparison at the end.
TEST_F(SipCallsTest, ThreeFailedPingsRegisterAnew)
{
    configure(account() + QStringLiteral("<pingserver>-no-host</pingserver>"), false);
    ASSERT_TRUE(make());
    sent.clear();
    for (int i = 0; i < 3; ++i)
        drv->PingTimerTimer();
    EXPECT_TRUE(statusHas(QStringLiteral("sip: Bad Ping!")));
    // One kit from make() and one from the re-initialisation: three failed pings together cost a
    // single new kit, not one each.
    EXPECT_EQ(kitsMade, 2);
    EXPECT_TRUE(PumpUntil([&] { return drv->Registered(); }, 10000));
    // The order counts: the loss is reported before the new registration succeeds, and neither
    // event comes twice.
    EXPECT_EQ(refsSent(), (QStringList{QStringLiteral("onregisterfailure"), QStringLiteral("onregistersuccess")}));
}

} // namespace

TEST_F(SipCallsTest, SignalingLogHidesTheCredentials)
{
    configure(account() + QStringLiteral("<logsignaling>T</logsignaling>"), false);
    ASSERT_TRUE(make());
    // Waits until a masked header is on record. Without it, the check for "response=" below could
    // pass simply because no credentials had been sent yet.
    ASSERT_TRUE(PumpUntil([] {
        return RecordedStatusLines().filter(QStringLiteral("Authorization: <hidden>")).size() > 0;
    }));
    const QStringList lines = RecordedStatusLines().filter(QStringLiteral("sip: Signaling: "));
    EXPECT_FALSE(lines.filter(QStringLiteral("REGISTER sip:")).isEmpty());
    // The server's answers are logged too.
    ASSERT_TRUE(PumpUntil([] {
        return !RecordedStatusLines().filter(QStringLiteral("sip: Signaling: ")).filter(QStringLiteral("SIP/2.0 200 OK")).isEmpty();
    })) << qPrintable(lines.join('\n'));
    // In digest authentication, "response=" carries the hash computed from the password, so it
    // must not show up in any signaling line.
    EXPECT_TRUE(lines.filter(QStringLiteral("response=")).isEmpty()) << qPrintable(lines.join('\n'));
    // The logging driver goes before the records are cleared, so that none of its lines can turn
    // up in the second half, which expects no signaling at all.
    drv.reset();
    // Off by default.
    ClearRecordedStatusLines();
    configure(account(), false);
    ASSERT_TRUE(make());
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(RecordedStatusLines().filter(QStringLiteral("Signaling:")).isEmpty());
}

// The same caller address is used twice, once through the server and once straight to the driver's
// port. The list entry fits both times, so the route alone decides.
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
    // Compared as a whole list: an automatically answered call sends onestablished alone, with no
    // onringing before it.
    EXPECT_EQ(refsSent(), QStringList{QStringLiteral("onestablished")});
    bob.kit.terminateCall(call);
    ASSERT_TRUE(waitForRef(QStringLiteral("onfinished")));

    // The same caller straight to our port, past the server: not answered.
    Party direct(QStringLiteral("bob"));
    TVoipSettings s = direct.settings(server);
    // Without a proxy, Bob's second engine sends the INVITE directly to the address it is given,
    // here the driver's own port.
    s.proxyServer.clear();
    ASSERT_EQ(direct.kit.initialize(s), 0);
    direct.kit.setVideoDeviceId(5000);
    linphone_core_set_guess_hostname(direct.kit.engine(), FALSE);
    linphone_core_set_primary_contact(direct.kit.engine(), "sip:bob@127.0.0.2");
    direct.kit.call(QStringLiteral("sip:alice@127.0.0.1:%1").arg(localPort), true);
    // The status line proves that the call arrived and was judged. Just finding it unanswered
    // would also be true of a call that never got here.
    ASSERT_TRUE(PumpUntil([] { return !RecordedStatusLines().filter(QStringLiteral("No automatic answer")).isEmpty(); }))
        << qPrintable(RecordedStatusLines().join(QLatin1Char(10)));
    EXPECT_FALSE(drv->ActiveCallTaken());
    EXPECT_EQ(direct.find(Kind::InviteAnswered), nullptr);
}

TEST_F(SipCallsTest, TextMessagesBothWaysWithTheirStatusObjectAndEvent)
{
    if (!voip::TLinphoneKit::MessagesAvailable())
        GTEST_SKIP() << "text messages need the engine's address grammar (package linphone-common)";
    Party bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.registerAt(server));
    localPort = Kamailio::freeUdpPort("127.0.0.1");
    configure(account() + QStringLiteral("<messageobj>msg</messageobj>"), false);
    ASSERT_TRUE(make());

    // Sent: the action answers when the engine took it; the delivery follows.
    ASSERT_TRUE(act(QStringLiteral("<action>sendmessage</action><destination>bob</destination>"
                                   "<message>see &lt;you&gt;</message>")));
    ASSERT_TRUE(bob.waitFor(Kind::RecvPagerMessage));
    // The action is XML, so its escaped brackets are decoded once and Bob receives the plain
    // characters.
    EXPECT_EQ(bob.find(Kind::RecvPagerMessage)->message, QStringLiteral("see <you>"));
    ASSERT_TRUE(PumpUntil([&] { return statusHas(QStringLiteral("sip: Message to \"sip:bob@127.0.0.2\" delivered")); }))
        << qPrintable(RecordedStatusLines().join(QLatin1Char(10)));
    // A message without a destination must fail in the action itself.
    EXPECT_FALSE(act(QStringLiteral("<action>sendmessage</action><message>x</message>")));

    // Received: the message object shows it as text, the event carries it.
    ASSERT_EQ(bob.kit.sendPagerMessage(alice(), QStringLiteral("a<b")), 0);
    ASSERT_TRUE(waitForRef(QStringLiteral("onmessagereceived")));
    // Refers into `sent`, so it must not be used after the clear further down.
    const SentRef &ref = sent.back();
    // Names and values are parallel lists. For a missing name indexOf() gives -1 and value() then
    // returns an empty string, so a wrong name fails the comparison instead of reading outside the
    // list.
    const auto value = [&](const char *name) { return ref.values.value(ref.names.indexOf(QLatin1String(name))); };
    EXPECT_EQ(value("%SIP_MSG%"), QStringLiteral("a<b"));
    EXPECT_EQ(value("%SIP_FROM%"), QStringLiteral("bob"));
    // The object's text is escaped, "a<b" becoming "a&lt;b", while the event and the status line
    // carry it unchanged. The time is taken from the event, so the test does not depend on the
    // clock.
    EXPECT_EQ(texts["msg"], QStringLiteral("bob - %1: a&lt;b").arg(value("%SIP_TIME%")));
    EXPECT_TRUE(statusHas(QStringLiteral("sip: Msg: a<b")));

    // A sender with a display name is known by it.
    QUdpSocket eve;
    ASSERT_TRUE(eve.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QByteArray here = "127.0.0.1:" + QByteArray::number(eve.localPort());
    // Written by hand to control the From header. The branch has to start with z9hG4bK, as SIP
    // demands, rport asks for the answer at the sending port, and Content-Length 2 is the length
    // of "hi".
    const QByteArray message = "MESSAGE sip:alice@127.0.0.1:" + QByteArray::number(localPort) + " SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP " + here + ";branch=z9hG4bK-msg1;rport\r\n"
                               "From: \"Eve E\" <sip:eve@" + here + ">;tag=m1\r\nTo: <sip:alice@127.0.0.1>\r\n"
                               "Call-ID: msg1@127.0.0.1\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\n"
                               "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi";
    // Bob's message has already left an onmessagereceived, which would end the next wait before
    // Eve's message is handled.
    sent.clear();
    ASSERT_GT(eve.writeDatagram(message, QHostAddress(QStringLiteral("127.0.0.1")), quint16(localPort)), 0);
    ASSERT_TRUE(waitForRef(QStringLiteral("onmessagereceived")));
    EXPECT_EQ(sent.back().values.value(sent.back().names.indexOf(QStringLiteral("%SIP_FROM%"))), QStringLiteral("Eve E"));
}

namespace {

// The far end in a process of its own: it answers every call, and vanishes
// without a word when the test kills it.
class FarEndProcess
{
public:
    // Also covers a test that leaves early through a failed assertion: the far end does not
    // outlive it.
    ~FarEndProcess() { vanish(); }

    bool start(const Kamailio &server, const QString &user)
    {
        m_process.start(QStringLiteral(KORVEL_SIP_FAREND),
                        {user, QLatin1String(Kamailio::kPassword), server.host(), QString::number(server.port()),
                         QString::number(Kamailio::freeUdpPort("127.0.0.1"))});
        // A started process is not enough: calls to the user can reach it only after it has
        // registered, which it announces with a line of its own.
        return m_process.waitForStarted(10000) && said("registered");
    }
    bool said(const char *line, int ms = 20000)
    {
        return PumpUntil([&] {
            // The output is collected over all calls, so a line that arrives in two pieces is
            // still recognised, and so is one printed before anybody asked for it.
            m_out += m_process.readAllStandardOutput();
            return m_out.split('\n').contains(line);
        }, ms);
    }
    // Killed by its pid: its SIP stack and media are gone at once.
    void vanish()
    {
        // Needed for more than speed: without a running process processId() is 0, and kill() with
        // pid 0 signals the caller's whole process group, the test included. It also makes the
        // destructor harmless after an explicit vanish().
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        // Collects the dead process and brings the state to NotRunning, on which the check above
        // relies.
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

// The longest time the event loop went without running a 20 ms timer.
class LoopWatch
{
public:
    LoopWatch()
    {
        m_clock.start();
        m_timer.setInterval(20);
        // Every tick measures the time since the last one and restarts the clock. An idle loop
        // gives about 20 ms; a call that blocks for 700 ms shows up as 700 or slightly more.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_timer.start();
    }
    // A standstill is counted by the first tick after it, so the loop must run again before this
    // is read; a value taken directly after a blocking call would miss it.
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

// Both rounds kill the far end in an established call, so no BYE arrives from it. In the first the
// user ends the call, in the second the missing media does.
TEST_F(SipCallsTest, AFarEndThatVanishesMidCallNeitherHangsNorBlocksTheNextCall)
{
    configure(account(), false);
    ASSERT_TRUE(make());
    ASSERT_TRUE(lastRealKit);
    const struct
    {
        const char *name;
        bool userHangsUp;
    } cases[] = {
        {"the user hangs up on the silence", true},
        {"the engine notices the silence", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FarEndProcess bob;
        ASSERT_TRUE(bob.start(server, QStringLiteral("bob")));
        // The engine ends a call without media after 30 s; the test
        // shortens that where it waits for it.
        linphone_core_set_nortp_timeout(lastRealKit->engine(), c.userHangsUp ? 30 : 3);
        sent.clear();
        ASSERT_TRUE(act(QStringLiteral("<action>call</action><destination>bob</destination>")));
        ASSERT_TRUE(waitForRef(QStringLiteral("onestablished"))) << qPrintable(RecordedStatusLines().join(QLatin1Char(10)));
        const int session = drv->ActiveCall();
        if (!c.userHangsUp) {
            // A live far end keeps the call past that limit.
            PumpUntil([] { return false; }, 4500);
            // The call has now lasted 4.5 s with a limit of 3 s. When it ends after the kill, the
            // silence is the reason and not its length.
            ASSERT_EQ(drv->ActiveCall(), session);
        }

        // Created just before the kill, so that setting up the far end and the call does not
        // count.
        LoopWatch watch;
        bob.vanish();
        if (c.userHangsUp) {
            sounds.clear();
            QElapsedTimer t;
            t.start();
            EXPECT_TRUE(act(QStringLiteral("<action>endcall</action>")));
            // Hanging up must not wait for the far end's answer to the BYE, which will never come.
            EXPECT_LT(t.elapsed(), 1000);
            EXPECT_EQ(sounds, QStringList{QStringLiteral("SigHangup")});
            // The engine's unanswered BYE ends later; it is no event here.
            PumpUntil([] { return false; }, 4000);
            // The user ended this call, so the driver reports no onfinished, not even when the
            // engine gives up on the BYE.
            EXPECT_FALSE(refsSent().contains(QStringLiteral("onfinished")));
        } else {
            ASSERT_TRUE(waitForRef(QStringLiteral("onfinished"), 15000))
                << qPrintable(RecordedStatusLines().join(QLatin1Char(10)));
            EXPECT_TRUE(statusHas(QStringLiteral("sip: Invite Closed: (%1)").arg(session)));
        }
        EXPECT_EQ(drv->ActiveCall(), 0);
        EXPECT_LT(watch.longest(), 1000);
    }

    // A later call works.
    Party carol(QStringLiteral("carol"));
    ASSERT_TRUE(carol.registerAt(server));
    sent.clear();
    ASSERT_TRUE(act(QStringLiteral("<action>call</action><destination>carol</destination>")));
    ASSERT_TRUE(carol.waitFor(Kind::InviteIncoming));
    ASSERT_EQ(carol.kit.answerCall(carol.find(Kind::InviteIncoming)->session), 0);
    ASSERT_TRUE(waitForRef(QStringLiteral("onestablished")));
    carol.kit.terminateCall(carol.find(Kind::InviteIncoming)->session);
    ASSERT_TRUE(waitForRef(QStringLiteral("onfinished")));
}

namespace {

// An INVITE as anyone who can reach our port might send it, From `from`.
QByteArray RawInvite(int toPort, quint16 fromPort, const QByteArray &from, int serial)
{
    const QByteArray sdp = "v=0\r\no=eve 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                           "m=audio 7078 RTP/AVP 0 8\r\n";
    const QByteArray here = "127.0.0.1:" + QByteArray::number(fromPort);
    // The serial number goes into the branch, the tag and the Call-ID, so that each INVITE is a
    // new call. With a repeated number the engine could take it for a retransmission of the one
    // before.
    return "INVITE sip:alice@127.0.0.1:" + QByteArray::number(toPort) + " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP " + here + ";branch=z9hG4bK-raw" + QByteArray::number(serial) + ";rport\r\n"
           "From: " + from + ";tag=raw" + QByteArray::number(serial) + "\r\n"
           "To: <sip:alice@127.0.0.1>\r\nCall-ID: raw" + QByteArray::number(serial) + "@127.0.0.1\r\n"
           "CSeq: 1 INVITE\r\nContact: <sip:eve@" + here + ">\r\nMax-Forwards: 70\r\n"
           "Content-Type: application/sdp\r\nContent-Length: " + QByteArray::number(sdp.size()) + "\r\n\r\n" + sdp;
}

} // namespace

TEST_F(SipCallsTest, AnInviteWithAnOversizedFromNeitherEndsNorHoldsTheProgram)
{
    localPort = Kamailio::freeUdpPort("127.0.0.1");
    configure(account(), false);
    ASSERT_TRUE(make());
    QUdpSocket eve;
    ASSERT_TRUE(eve.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    // The first two cases enclose the limit: a name of 1,000 characters rings and is shown in
    // full, one of 1,100 is refused. The last two lie far above it, one in the name and one in the
    // host.
    const struct
    {
        const char *name;
        QByteArray from;
        bool rings;
    } cases[] = {
        {"a name of 1,000 characters", '"' + QByteArray(1000, 'N') + "\" <sip:eve@127.0.0.1>", true},
        {"a name of 1,100 characters", '"' + QByteArray(1100, 'N') + "\" <sip:eve@127.0.0.1>", false},
        {"a name of 9,000 characters", '"' + QByteArray(9000, 'N') + "\" <sip:eve@127.0.0.1>", false},
        {"a From of 9,000 characters in the host", "<sip:eve@" + QByteArray(9000, 'h') + ".example>", false},
    };
    int serial = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        // The refusal line of the case before would otherwise satisfy the wait below.
        ClearRecordedStatusLines();
        LoopWatch watch;
        ASSERT_GT(eve.writeDatagram(RawInvite(localPort, eve.localPort(), c.from, ++serial),
                                    QHostAddress(QStringLiteral("127.0.0.1")), quint16(localPort)), 0);
        if (c.rings) {
            ASSERT_TRUE(waitForRef(QStringLiteral("onringing"))) << qPrintable(RecordedStatusLines().join(QLatin1Char(10)));
            EXPECT_EQ(texts["ring"], QString(1000, QLatin1Char('N')));
            // Frees the line again: the refused cases that follow expect no active call.
            EXPECT_TRUE(act(QStringLiteral("<action>endcall</action>")));
            continue;
        }
        ASSERT_TRUE(PumpUntil([] {
            return !RecordedStatusLines().filter(QStringLiteral("sip: Refused 1 SIP message(s) from \"127.0.0.1:")).isEmpty();
        }, 3000)) << qPrintable(RecordedStatusLines().join(QLatin1Char(10)));
        // Leaves time for a late ring, so that the two checks below do not pass too early. It also
        // lets LoopWatch tick once more after the refusal.
        PumpUntil([] { return false; }, 300);
        EXPECT_EQ(drv->ActiveCall(), 0);
        EXPECT_FALSE(refsSent().contains(QStringLiteral("onringing")));
        // No datagram, however long, holds the user's interface.
        EXPECT_LT(watch.longest(), 250);
    }
    // A refused datagram right behind one that the engine takes is caught
    // as well: the engine reads one datagram per turn.
    ClearRecordedStatusLines();
    const QByteArray options = "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:"
                               + QByteArray::number(eve.localPort()) + ";branch=z9hG4bK-opt;rport\r\n"
                               "From: <sip:eve@127.0.0.1>;tag=o1\r\nTo: <sip:alice@127.0.0.1>\r\n"
                               "Call-ID: opt@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    // The event loop does not run between these writes, so the pairs can queue up at the port,
    // each refused INVITE directly behind an acceptable OPTIONS.
    for (int i = 0; i < 5; ++i) {
        eve.writeDatagram(options, QHostAddress(QStringLiteral("127.0.0.1")), quint16(localPort));
        eve.writeDatagram(RawInvite(localPort, eve.localPort(), '"' + QByteArray(1100, 'N') + "\" <sip:eve@h>", ++serial),
                          QHostAddress(QStringLiteral("127.0.0.1")), quint16(localPort));
    }
    // One line is enough, since a line can stand for several messages. That none of the five got
    // through is shown by the missing call after another 1.5 s.
    ASSERT_TRUE(PumpUntil([] { return !RecordedStatusLines().filter(QStringLiteral("sip: Refused ")).isEmpty(); }, 3000));
    PumpUntil([] { return false; }, 1500);
    EXPECT_EQ(drv->ActiveCall(), 0);

    // The telephone still takes calls.
    Party bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.registerAt(server));
    sent.clear();
    bob.kit.call(alice(), true);
    ASSERT_TRUE(waitForRef(QStringLiteral("onringing")));
}

// Carol is not on the automatic answer's list, so her call just rings until the driver's 2 s limit
// ends it. Bob's call then shows that the line is free again and that the list still works.
TEST_F(SipCallsTest, AnUnansweredCallEndsByItselfAsMissedAndTheNextIsAnswered)
{
    Party bob(QStringLiteral("bob")), carol(QStringLiteral("carol"));
    ASSERT_TRUE(bob.registerAt(server));
    ASSERT_TRUE(carol.registerAt(server));
    // Carol is not answered automatically, and never gives up herself.
    configure(account() + QStringLiteral("<autoanswer>T</autoanswer><autoanswerid>sip:bob@127.0.0.2</autoanswerid>"
                                         "<incomingtimeout>2000</incomingtimeout>"),
              false);
    ASSERT_TRUE(make());
    carol.kit.call(alice(), true);
    // Makes sure that the call really occupied the line before its end is awaited.
    ASSERT_TRUE(PumpUntil([&] { return drv->ActiveCall() > 0; }));
    ASSERT_TRUE(waitForRef(QStringLiteral("onmissed"), 10000)) << qPrintable(RecordedStatusLines().join(QLatin1Char(10)));
    EXPECT_EQ(drv->ActiveCall(), 0);
    EXPECT_TRUE(texts["missed"].contains(QStringLiteral(": carol</li>")));
    // The driver also has to end the call towards Carol; counting it as missed here would not stop
    // her telephone from calling.
    ASSERT_TRUE(carol.waitFor(Kind::InviteFailure));

    // Bob, listed, is answered at once.
    const int call = bob.kit.call(alice(), true);
    ASSERT_TRUE(bob.waitFor(Kind::InviteAnswered));
    EXPECT_TRUE(refsSent().contains(QStringLiteral("onestablished")));
    bob.kit.terminateCall(call);
    ASSERT_TRUE(waitForRef(QStringLiteral("onfinished")));
}

namespace {

LinphoneMediaDirection VideoDirection(LinphoneCore *engine)
{
    LinphoneCall *call = linphone_core_get_current_call(engine);
    const LinphoneCallParams *params = call ? linphone_call_get_current_params(call) : nullptr;
    // Without a call, without parameters or with video off the result is Invalid, which equals
    // none of the directions the test waits for, so a wait goes on instead of ending by chance.
    if (!params || !linphone_call_params_video_enabled(params))
        return LinphoneMediaDirectionInvalid;
    return linphone_call_params_get_video_direction(params);
}

} // namespace

// The engine's static picture is a camera on every machine (number 0).
TEST_F(SipCallsTest, WithACameraOnlyAutovideoAndSendvideoStartTheLocalPictureAndTheFarOneStays)
{
    Party bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.registerAt(server));
    bob.kit.setVideoDeviceId(0);
    // The pictures are drawn nowhere: without a window of its own, the
    // engine would open one on whichever X server answers at :0, and end
    // this program when that server goes.
    linphone_core_set_video_display_filter(bob.kit.engine(), "MSExtDisplay");
    const auto here = [&] { return VideoDirection(lastRealKit->engine()); };
    const auto there = [&] { return VideoDirection(bob.kit.engine()); };
    // Both ends are compared in the same moment, because a change is negotiated and reaches one
    // end before the other. Each direction is seen from its own end: RecvOnly here goes with
    // SendOnly at Bob's.
    const auto settle = [&](LinphoneMediaDirection mine, LinphoneMediaDirection bobs) {
        return PumpUntil([&] { return here() == mine && there() == bobs; }, 10000);
    };
    const struct
    {
        const char *autovideo;
        LinphoneMediaDirection first;
    } cases[] = {{"F", LinphoneMediaDirectionRecvOnly}, {"T", LinphoneMediaDirectionSendRecv}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.autovideo);
        // The tag is part of the searched text, so that a 5000 in another setting, such as a port,
        // stays as it is.
        configure(account().replace(QStringLiteral("<videoindeviceindex>5000<"), QStringLiteral("<videoindeviceindex>0<"))
                      + QStringLiteral("<autovideo>%1</autovideo>").arg(QLatin1String(c.autovideo)),
                  false);
        ASSERT_TRUE(make());
        // Has to be repeated in each round, because make() builds a new engine, and before the
        // call, so that no picture is drawn with the default display.
        linphone_core_set_video_display_filter(lastRealKit->engine(), "MSExtDisplay");
        // Bob lives through both rounds; his old InviteIncoming would otherwise supply the session
        // number of the finished call.
        bob.events.clear();
        ASSERT_TRUE(act(QStringLiteral("<action>call</action><destination>bob</destination>")));
        ASSERT_TRUE(bob.waitFor(Kind::InviteIncoming));
        const int session = bob.find(Kind::InviteIncoming)->session;
        ASSERT_EQ(bob.kit.answerCall(session), 0);
        ASSERT_EQ(bob.kit.sendVideoStream(session, true), 0);
        ASSERT_TRUE(waitForRef(QStringLiteral("onestablished")));
        // Bob's picture arrives; ours goes only with autovideo.
        const LinphoneMediaDirection bobs =
            c.first == LinphoneMediaDirectionSendRecv ? LinphoneMediaDirectionSendRecv : LinphoneMediaDirectionSendOnly;
        EXPECT_TRUE(settle(c.first, bobs)) << here() << " " << there();
        // Sending stops; Bob's picture stays. Then it starts again.
        ASSERT_TRUE(act(QStringLiteral("<action>sendvideo</action><state>F</state>")));
        // The local picture stops without ending the video: both ends stay in a one-way stream
        // from Bob, from which the next action goes back to two ways.
        EXPECT_TRUE(settle(LinphoneMediaDirectionRecvOnly, LinphoneMediaDirectionSendOnly)) << here() << " " << there();
        ASSERT_TRUE(act(QStringLiteral("<action>sendvideo</action><state>T</state>")));
        EXPECT_TRUE(settle(LinphoneMediaDirectionSendRecv, LinphoneMediaDirectionSendRecv)) << here() << " " << there();

        // Ended and released cleanly (the sanitizer watches the engine's heap).
        ASSERT_TRUE(act(QStringLiteral("<action>endcall</action>")));
        ASSERT_TRUE(bob.waitFor(Kind::InviteClosed));
        drv.reset();
    }
}

TEST_F(SipCallsTest, RegistrationSucceedsOnceAndAReinitialisationDuringAnOutageWaitsForNothing)
{
    configure(account(0, QLatin1String(Kamailio::kPassword), 3000), false);
    ASSERT_TRUE(make());
    // A routine refresh is no new registration.
    LinphoneAccount *account = linphone_core_get_default_account(lastRealKit->engine());
    ASSERT_NE(account, nullptr);
    linphone_account_refresh_register(account);
    // The account is already in the state Ok, so waiting for that alone would succeed before the
    // refresh began. Seeing Progress first proves that it took place.
    ASSERT_TRUE(PumpUntil([&] { return linphone_account_get_state(account) == LinphoneRegistrationProgress; }, 2000));
    ASSERT_TRUE(PumpUntil([&] { return linphone_account_get_state(account) == LinphoneRegistrationOk; }, 5000));
    PumpUntil([] { return false; }, 300);
    // Exactly one, from make(): the refresh went to the server and back without a second success
    // event.
    EXPECT_EQ(RecordedStatusLines().filter(QStringLiteral("Sip Event: registersuccess")).size(), 1);

    // The server goes: an attempt to set the kit up again costs the
    // engine's set-up, never the registration's time-out; the time-out
    // ends the attempt later.
    server.stop();
    for (int attempt = 0; attempt < 2; ++attempt) {
        QElapsedTimer t;
        t.start();
        drv->RegTimerTimer();
        // The limit equals the configured time-out of 3 s, so an attempt that waited for the
        // registration inside the call would exceed it.
        EXPECT_LT(t.elapsed(), 3000) << "attempt " << attempt;
        // The kit is dropped once the time-out has passed, and 6 s leave room for its 3 s. The
        // second attempt thus starts without a kit.
        EXPECT_TRUE(PumpUntil([&] { return !drv->HasKit(); }, 6000)) << "attempt " << attempt;
    }
}

TEST_F(SipCallsTest, TheLocalAddressIsTheOnlyOneListenedOn)
{
    localPort = Kamailio::freeUdpPort("127.0.0.1");
    configure(account() + QStringLiteral("<localip>127.0.0.1</localip>"), false);
    ASSERT_TRUE(make());
    EXPECT_EQ(drv->LocalIp(), QStringLiteral("127.0.0.1"));
    // The port is free on every other address.
    QUdpSocket other;
    EXPECT_TRUE(other.bind(QHostAddress(QStringLiteral("127.0.0.4")), quint16(localPort)));
    other.close();
    // The second driver uses the same localPort, so the first has to give it up before; likewise
    // `other` was closed so that it cannot be the one that occupies the port.
    drv.reset();
    // Without the setting every address is listened on.
    configure(account(), false);
    ASSERT_TRUE(make());
    EXPECT_FALSE(other.bind(QHostAddress(QStringLiteral("127.0.0.4")), quint16(localPort)));
}
