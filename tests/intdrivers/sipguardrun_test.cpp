// The real program's telephone against strangers who reach its SIP port, idle
// and during a call: automatic answering only for a call that came through
// the server as the transport saw it, methods the telephone does not use
// refused before the engine, requests from outside a call kept from the
// engine, one identity across engines, and no engine left behind.
#include "intdrivers/sipenginefixture.h"

#include <QElapsedTimer>

#include <csignal>
#include <poll.h>

using namespace korvel;
using namespace korvel::test;

namespace {

const QByteArray kTakeCall[2] = {"<ringing>take</ringing>", sipCommand("take", "<action>takecall</action>")};

// An offer whose audio goes to `rtpPort` on loopback.
QByteArray offer(int rtpPort)
{
    return "v=0\r\no=x 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio "
           + QByteArray::number(rtpPort) + " RTP/AVP 0 8\r\na=rtpmap:0 PCMU/8000\r\n";
}

// A UDP socket on loopback that counts what reaches it.
class MediaSink
{
public:
    MediaSink() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~MediaSink() { ::close(m_fd); }
    int port() const { return m_port; }
    int datagrams()
    {
        char buffer[2048];
        while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
            ++m_count;
        return m_count;
    }

private:
    int m_fd;
    int m_port = 0;
    int m_count = 0;
};

// A SUBSCRIBE for presence without Expires, to `target` (the telephone or
// the registrar, which passes it on).
QByteArray subscribe(int toPort, int fromPort)
{
    SipRequestParts p = SipRequest("SUBSCRIBE");
    p.extraHeaders = "Event: presence\r\nAccept: application/pidf+xml\r\n";
    return RawSip::request(p, toPort, fromPort);
}

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] == 'Z';
}

class SipGuardRun : public SipEngine
{
protected:
    // Bob calls; the telephone takes the call from its ringing event.
    int callFromBobTaken()
    {
        const int session = bob.kit.call(QStringLiteral("sip:alice@") + server.host(), true);
        EXPECT_GE(session, 1);
        EXPECT_TRUE(statusCountReaches(QStringLiteral("Sip Event: established"), 1, 15000))
            << qPrintable(korvel.status());
        return session;
    }

    void hangUp(int session)
    {
        const int closed = statusCount(QStringLiteral("sip: Invite Closed"));
        bob.kit.terminateCall(session);
        EXPECT_TRUE(statusCountReaches(QStringLiteral("sip: Invite Closed"), closed + 1, 10000))
            << qPrintable(korvel.status());
    }

    void expectCallGoesOn()
    {
        const QString status = korvel.status();
        for (const char *line : {"sip: Invite Closed", "Sip Event: failed", "Sip Event: finished", "VoIP engine lost"})
            EXPECT_FALSE(status.contains(QLatin1String(line))) << line << "\n" << qPrintable(status);
    }
};

} // namespace

// The caller folds its Call-ID and names the registrar as the Via's source:
// the call comes from the stranger's own address, which the guard saw, so
// it is not answered and no sound goes to him.
TEST_F(SipGuardRun, AFoldedCallIdWithAForgedViaIsNotAnsweredAutomatically)
{
    start({"<autoanswer>True</autoanswer>", {}});
    MediaSink media;
    QByteArray invite = RawSip::request(SipRequest("INVITE", "application/sdp", offer(media.port())), sipPort,
                                        stranger.port());
    const qsizetype at = invite.indexOf("Call-ID: ");
    invite.replace(at, 9, "Call-ID:\r\n ");
    const qsizetype via = invite.indexOf(";rport;branch=");
    invite.replace(via, 6,
                   ";received=" + server.host().toUtf8() + ";rport=" + QByteArray::number(server.port()));
    stranger.sendDatagram(invite, sipPort);

    const QString refused =
        QStringLiteral("sip: No automatic answer: the call came from \"127.0.0.1:%1\"").arg(stranger.port());
    EXPECT_TRUE(statusCountReaches(refused, 1, 5000)) << qPrintable(korvel.status());
    PumpUntil([] { return false; }, 1500);
    EXPECT_FALSE(korvel.status().contains(QLatin1String("Sip Event: established"))) << qPrintable(korvel.status());
    EXPECT_EQ(media.datagrams(), 0);
    expectCleanEnd();
}

// Subscriptions are no part of the telephone: refused before the engine,
// sent straight or through the registrar, idle or during a call.
TEST_F(SipGuardRun, SubscriptionsAreRefusedAndACallGoesOn)
{
    start({kTakeCall[0], kTakeCall[1]});
    const qint64 engine = helperPid(korvel.pid());
    const auto send = [&](bool throughRegistrar) {
        const int to = throughRegistrar ? server.port() : sipPort;
        stranger.sendDatagram(subscribe(to, stranger.port()), to,
                              throughRegistrar ? Kamailio::kHost : "127.0.0.1");
        return stranger.receiveUntil([](int code) { return code >= 200; }, 5000);
    };
    EXPECT_TRUE(send(false).contains(405));
    EXPECT_TRUE(send(true).contains(405));

    const int session = callFromBobTaken();
    for (int i = 0; i < 3; ++i) {
        send(i % 2 == 1);
        PumpUntil([] { return false; }, 2000);
    }
    expectCallGoesOn();
    EXPECT_EQ(helperPid(korvel.pid()), engine);
    hangUp(session);
    expectTelephoneWorks();
    expectCleanEnd();
}

// During a call, requests from ever new addresses are answered by the guard:
// the engine's memory stays as it was, and a stranger's call is busy.
// KORVEL_SIP_FLOOD_SECONDS sets the flood's length (120 by hand).
TEST_F(SipGuardRun, AFloodOfOptionsDuringACallLeavesTheEngineBounded)
{
    korvel.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                          qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":quarantine_size_mb=0"));
    start({kTakeCall[0], kTakeCall[1]});
    const int session = callFromBobTaken();
    const qint64 engine = helperPid(korvel.pid());
    const qint64 before = residentMb(engine);
    const int seconds = qEnvironmentVariableIsSet("KORVEL_SIP_FLOOD_SECONDS")
                            ? qEnvironmentVariableIntValue("KORVEL_SIP_FLOOD_SECONDS")
                            : 8;
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (clock.elapsed() < seconds * 1000) {
        for (; sent < clock.elapsed() * 50 / 1000; ++sent)
            RawSip::sendFromNewPort(SipRequest("OPTIONS"), sipPort);
        PumpUntil([] { return false; }, 20);
    }
    PumpUntil([] { return false; }, 1000);
    const qint64 growth = residentMb(engine) - before;
    std::printf("%d OPTIONS in %d s during a call: engine %lld MB, %+lld MB\n", sent, seconds,
                qlonglong(residentMb(engine)), qlonglong(growth));
    EXPECT_LT(growth, 8);

    stranger.send(SipRequest("INVITE", "application/sdp", offer(40000)), sipPort);
    EXPECT_TRUE(stranger.receiveUntil([](int code) { return code >= 200; }, 5000).contains(486));
    expectCallGoesOn();
    EXPECT_EQ(helperPid(korvel.pid()), engine);
    hangUp(session);
    expectTelephoneWorks();
    expectCleanEnd();
}

// One address sending far more than any peer would is not heard for a
// while: a call through the server meanwhile rings at once.
TEST_F(SipGuardRun, OneAddressesFloodDoesNotDelayACall)
{
    start();
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    int session = 0;
    qint64 rang = -1;
    const int incoming = statusCount(QStringLiteral("sip: Invite Incoming"));
    while (clock.elapsed() < 6000 && rang < 0) {
        // 150 a second from one socket.
        for (; sent < clock.elapsed() * 150 / 1000; ++sent)
            stranger.send(SipRequest("INFO"), sipPort);
        if (session == 0 && clock.elapsed() >= 2000)
            session = bob.kit.call(QStringLiteral("sip:alice@") + server.host(), true);
        PumpUntil([] { return false; }, 10);
        if (session > 0 && statusCount(QStringLiteral("sip: Invite Incoming")) > incoming)
            rang = clock.elapsed() - 2000;
    }
    std::printf("%d requests from one address; the call rang after %lld ms\n", sent, qlonglong(rang));
    ASSERT_GE(session, 1);
    EXPECT_GE(rang, 0) << qPrintable(korvel.status());
    EXPECT_LT(rang, 2000);
    bob.kit.terminateCall(session);
    PumpUntil([] { return false; }, 300);
    expectCleanEnd();
}

// A new engine registers the identity of the one before: Bob's call reaches
// the telephone once, not once more for every earlier engine.
TEST_F(SipGuardRun, AReplacedEngineKeepsTheTelephonesIdentity)
{
    start();
    ASSERT_EQ(::kill(pid_t(helperPid(korvel.pid())), SIGKILL), 0);
    ASSERT_TRUE(statusCountReaches(QStringLiteral("sip: Register Success"), 2, 15000)) << qPrintable(korvel.status());

    const int session = bob.kit.call(QStringLiteral("sip:alice@") + server.host(), true);
    ASSERT_GE(session, 1);
    EXPECT_TRUE(statusCountReaches(QStringLiteral("Sip Event: ringing"), 1, 10000)) << qPrintable(korvel.status());
    PumpUntil([] { return false; }, 2000);
    EXPECT_EQ(statusCount(QStringLiteral("sip: Invite Incoming")), 1) << qPrintable(korvel.status());
    EXPECT_FALSE(korvel.status().contains(QLatin1String("Sip Event: rejected"))) << qPrintable(korvel.status());
    bob.kit.terminateCall(session);
    PumpUntil([] { return false; }, 300);
    expectCleanEnd();
}

// A stopped engine cannot see the program go: the program ends it.
TEST_F(SipGuardRun, AFrozenEngineDoesNotOutliveTheProgram)
{
    start();
    const qint64 engine = helperPid(korvel.pid());
    ASSERT_GT(engine, 0);
    ASSERT_EQ(::kill(pid_t(engine), SIGSTOP), 0);
    PumpUntil([] { return false; }, 300);
    expectCleanEnd();
    const bool gone = PumpUntil([&] { return processGone(engine); }, 5000);
    EXPECT_TRUE(gone) << "the engine " << engine << " outlived the program";
    if (!gone)
        ::kill(pid_t(engine), SIGKILL);
}
