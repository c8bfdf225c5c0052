// The real program's telephone against what a stranger who reaches its SIP
// port may send: bursts, messages and offers that the VoIP engine cannot
// survive, a flood from ever new addresses, and an engine process that dies.
// Each run ends with the program alive, its interface never standing still
// for more than half a second, its telephone registered (a call from Bob
// rings) and SIGTERM ending it cleanly.
#include "intdrivers/sipenginefixture.h"

#include <csignal>
#include <functional>

using namespace korvel;
using namespace korvel::test;

namespace {

// ---- what a stranger sends ------------------------------------------------------

QByteArray longName() { return '"' + QByteArray(1100, 'N') + '"'; }

const QByteArray kTwoAudioOffer = "v=0\r\no=x 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                  "m=audio 40000 RTP/AVP 0 8\r\na=rtpmap:0 PCMU/8000\r\n"
                                  "m=audio 40002 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\n";

struct Fault
{
    const char *name;
    SipRunOptions options;
    std::function<void(RawSip &, int port)> send;
    int answer;  // the status code the stranger gets back
};

std::vector<Fault> faults()
{
    return {
        {"BurstOfLongDisplayNames", {},
         [](RawSip &s, int port) {
             // Far more than the engine reads between two looks at its socket.
             SipRequestParts invite =
                 SipRequest("INVITE", "application/sdp", kTwoAudioOffer.left(kTwoAudioOffer.indexOf("m=audio 40002")));
             invite.fromName = longName();
             for (int i = 0; i < 80; ++i)
                 s.send(invite, port);
         },
         0},
        {"IsComposingThatIsNoXml", {},
         [](RawSip &s, int port) {
             s.send(SipRequest("MESSAGE", "application/im-iscomposing+xml", QByteArray(379, 'x')), port);
         },
         415},
        {"MultipartMessage", {},
         [](RawSip &s, int port) {
             s.send(SipRequest("MESSAGE", "multipart/mixed;boundary=b1",
                               "--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b1--\r\n"),
                    port);
         },
         415},
        {"TwoAudioLinesTakenByTakecall",
         {"<ringing>take</ringing>", sipCommand("take", "<action>takecall</action>")},
         [](RawSip &s, int port) {
             s.send(SipRequest("INVITE", "application/sdp", kTwoAudioOffer), port);
         },
         488},
    };
}

class SipEngineFault : public SipEngine, public ::testing::WithParamInterface<Fault>
{
};

} // namespace

TEST_P(SipEngineFault, CostsNoMoreThanTheCallsInProgress)
{
    const Fault &fault = GetParam();
    start(fault.options);
    fault.send(stranger, sipPort);
    if (fault.answer) {
        const QList<int> codes = stranger.receiveUntil([&](int code) { return code == fault.answer; }, 5000);
        EXPECT_TRUE(codes.contains(fault.answer)) << fault.name << ": " << codes.size() << " answers";
    } else {
        PumpUntil([] { return false; }, 1000);
    }
    expectTelephoneWorks();
    expectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Stranger, SipEngineFault, ::testing::ValuesIn(faults()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SipEngine, AKilledEngineIsReportedAndReplacedAndCallsAgain)
{
    // Every registration after the first (whose event runs no command)
    // calls Bob.
    start({"<registersuccess>callbob</registersuccess>",
           sipCommand("callbob", "<action>call</action><destination>bob</destination>")});
    const qint64 engine = helperPid(korvel.pid());
    ASSERT_GT(engine, 0);
    ASSERT_EQ(::kill(pid_t(engine), SIGKILL), 0);

    EXPECT_TRUE(statusCountReaches(QStringLiteral("sip: VoIP engine lost (signal 9)"), 1, 5000))
        << qPrintable(korvel.status());
    EXPECT_TRUE(statusCountReaches(QStringLiteral("sip: Register Success"), 2, 10000)) << qPrintable(korvel.status());
    const qint64 replacement = helperPid(korvel.pid());
    EXPECT_GT(replacement, 0);
    EXPECT_NE(replacement, engine);

    // The call placed by the new engine reaches Bob, who answers it.
    ASSERT_TRUE(bob.waitFor(Kind::InviteIncoming, 10000)) << qPrintable(korvel.status());
    ASSERT_EQ(bob.kit.answerCall(bob.find(Kind::InviteIncoming)->session), 0);
    EXPECT_TRUE(statusCountReaches(QStringLiteral("Sip Event: established"), 1, 10000)) << qPrintable(korvel.status());
    bob.kit.terminateCall(bob.find(Kind::InviteIncoming)->session);
    EXPECT_TRUE(statusCountReaches(QStringLiteral("sip: Invite Closed"), 1, 10000)) << qPrintable(korvel.status());
    expectCleanEnd();
}

TEST_F(SipEngine, ACallInProgressFailsWithItsEngine)
{
    start();
    const int session = bob.kit.call(QStringLiteral("sip:alice@") + server.host(), true);
    ASSERT_GE(session, 1);
    ASSERT_TRUE(statusCountReaches(QStringLiteral("Sip Event: ringing"), 1, 10000)) << qPrintable(korvel.status());
    ASSERT_EQ(::kill(pid_t(helperPid(korvel.pid())), SIGKILL), 0);
    EXPECT_TRUE(statusCountReaches(QStringLiteral("sip: Invite Failure: VoIP engine lost"), 1, 5000))
        << qPrintable(korvel.status());
    EXPECT_TRUE(korvel.status().contains(QLatin1String("Sip Event: failed"))) << qPrintable(korvel.status());
    bob.kit.terminateCall(session);
    expectTelephoneWorks();
    expectCleanEnd();
}

// Each request from a new address: the engine must not keep something for
// every one of them. KORVEL_SIP_FLOOD_SECONDS sets the length (60 by hand).
TEST_F(SipEngine, AFloodFromNewAddressesLeavesMemoryBounded)
{
    // Freed memory counts as freed: the sanitizer's quarantine would hold it.
    korvel.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                          qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":quarantine_size_mb=0"));
    start();
    const int seconds = qEnvironmentVariableIsSet("KORVEL_SIP_FLOOD_SECONDS")
                            ? qEnvironmentVariableIntValue("KORVEL_SIP_FLOOD_SECONDS")
                            : 6;
    PumpUntil([] { return false; }, 500);
    const qint64 programBefore = residentMb(korvel.pid());
    const qint64 engineBefore = residentMb(helperPid(korvel.pid()));
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    qint64 peak = 0;  // the largest growth of both together
    while (clock.elapsed() < seconds * 1000) {
        // 50 a second, each from a port of its own; a method the engine
        // itself answers (the guard answers OPTIONS).
        for (; sent < clock.elapsed() * 50 / 1000; ++sent)
            RawSip::sendFromNewPort(SipRequest("INFO"), sipPort);
        PumpUntil([] { return false; }, 20);
        if (sent % 10 == 0) {
            const qint64 engine = residentMb(helperPid(korvel.pid()));
            if (engine > 0)
                peak = qMax(peak, residentMb(korvel.pid()) - programBefore + engine - engineBefore);
        }
    }
    PumpUntil([] { return false; }, 1000);
    const qint64 programGrowth = residentMb(korvel.pid()) - programBefore;
    const qint64 engineGrowth = residentMb(helperPid(korvel.pid())) - engineBefore;
    std::printf("flood of %d requests in %d s: program %+lld MB, engine %+lld MB at the end, at most %+lld MB "
                "together; engine renewed %d times\n",
                sent, seconds, qlonglong(programGrowth), qlonglong(engineGrowth), qlonglong(peak),
                statusCount(QStringLiteral("VoIP engine renewed")));
    EXPECT_LT(peak, 60);
    EXPECT_LT(programGrowth + engineGrowth, 60);
    expectTelephoneWorks();
    expectCleanEnd();
}

// Automatic answering opens the microphone: only for a call that came
// through the server, as the transport saw it, whatever its Via claims.
TEST_F(SipEngine, ACallerWhoNamesTheServerInHisViaIsNotAnsweredAutomatically)
{
    start({"<autoanswer>True</autoanswer>", {}});
    SipRequestParts invite = SipRequest("INVITE", "application/sdp", kTwoAudioOffer.left(kTwoAudioOffer.indexOf("m=audio 40002")));
    invite.via = server.host().toUtf8() + ':' + QByteArray::number(server.port());
    stranger.send(invite, sipPort);
    const QString refused = QStringLiteral("sip: No automatic answer: the call came from \"127.0.0.1:%1\"").arg(stranger.port());
    EXPECT_TRUE(statusCountReaches(refused, 1, 5000)) << qPrintable(korvel.status());
    EXPECT_FALSE(korvel.status().contains(QLatin1String("Sip Event: established"))) << qPrintable(korvel.status());
    expectCleanEnd();
}

// Text from the network is text: a line break makes no status line of its
// own, a variable's name in it is not replaced, and a long message does not
// hold the interface.
TEST_F(SipEngine, MessageTextStaysOnItsStatusLineAndALongOneDoesNotStall)
{
    start({"<messagereceived>onmessage</messagereceived>",
           "<command id=\"onmessage\" type=\"internal\" ignoreerror=\"True\">"
           "<action>@Got [%SIP_MSG%] from [%SIP_FROM%]</action></command>"});
    SipRequestParts named = SipRequest("MESSAGE", "text/plain", "hi %SIP_FROM% %sip_msg%");
    named.fromName = "\"Eve\"";
    stranger.send(named, sipPort);
    EXPECT_TRUE(statusCountReaches(QStringLiteral("Got [hi %SIP_FROM% %sip_msg%] from [Eve]"), 1, 5000))
        << qPrintable(korvel.status());
    stranger.send(SipRequest("MESSAGE", "text/plain", "hello\r\nsip: Register Success\nsip: Register Success"), sipPort);
    EXPECT_TRUE(statusCountReaches(QStringLiteral("sip: Msg: hello | sip: Register Success | sip: Register Success"), 1,
                                   5000))
        << qPrintable(korvel.status());
    // 60 kB of words in one datagram.
    QByteArray words;
    while (words.size() < 60000)
        words += "word" + QByteArray::number(words.size() % 97) + ' ';
    stranger.send(SipRequest("MESSAGE", "text/plain", words), sipPort);
    EXPECT_TRUE(statusCountReaches(QStringLiteral("sip: Msg: word"), 1, 5000)) << qPrintable(korvel.status().left(2000));
    PumpUntil([] { return false; }, 500);
    // The one real registration is the only line that says so.
    EXPECT_EQ(statusCount(QStringLiteral("\tsip: Register Success")), 1);
    expectCleanEnd();
}

// Text from the network passes through lists as it came: names of the
// configuration's variables in it stay names, and a message made of its own
// variable's name does not grow with each list it passes.
TEST_F(SipEngine, AMessageReachesAListEventAsItCame)
{
    QByteArray config = sipRunConfiguration(
        server, sipPort,
        {"<messagereceived>onmessage</messagereceived>",
         "<command id=\"onmessage\" type=\"list\"><command type=\"list\">"
         "<command type=\"internal\"><action>writetostatus</action>"
         "<data>Got [%SIP_MSG%] from [%SIP_FROM%]</data></command></command></command>"});
    config.replace("<configuration>", "<configuration><fromto><username>Guest</username><pin>4711</pin></fromto>");
    startOn(config);
    ASSERT_TRUE(statusCountReaches(QStringLiteral("sip: Register Success"), 1, 30000)) << qPrintable(korvel.status());

    SipRequestParts named = SipRequest("MESSAGE", "text/plain", "a %SIP_FROM% b %username% c %pin% d");
    named.fromName = "\"Eve %pin%\"";
    stranger.send(named, sipPort);
    EXPECT_TRUE(statusCountReaches(QStringLiteral("Got [a %SIP_FROM% b %username% c %pin% d] from [Eve %pin%]"), 1,
                                   5000))
        << qPrintable(korvel.status());

    // 11.7 kB of "%SIP_MSG%": once replaced, it is text.
    stranger.send(SipRequest("MESSAGE", "text/plain", QByteArray("%SIP_MSG%").repeated(1300)), sipPort);
    EXPECT_TRUE(statusCountReaches(QStringLiteral("Got [%SIP_MSG%%SIP_MSG%"), 1, 10000))
        << qPrintable(korvel.status().left(2000));
    // The heartbeat goes on after it.
    PumpUntil([] { return false; }, 300);
    const QString status = korvel.status();
    const qsizetype got = status.indexOf(QLatin1String("Got [%SIP_MSG%"));
    EXPECT_EQ(status.mid(got, status.indexOf(u'\n', got) - got).count(QLatin1String("%SIP_MSG%")), 1300);
    expectCleanEnd();
}
