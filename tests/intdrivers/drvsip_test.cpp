// The telephone driver on a scriptable kit: set-up and its failures, call
// addresses, calls and their lists, events, sounds, the call memory, custom
// objects, the keep-alive ping and re-initialisation.
#include "tests/intdrivers/sipfixture.h"

#include "core/common/resstring.h"

#include "tests/voipsupport/pump.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace korvel;
using namespace korvel::test;
using Kind = voip::TVoipEvent::Kind;

namespace {

// Exercises the telephone driver against a scripted kit and checks only what can be seen from
// outside. A test sets up the config, and where needed the kit's script, before calling make,
// since both shape how the driver starts. After that it feeds in action or notice XML through act,
// and kit events through event, raise and incoming. The results are read from shared records:
// kitLog for calls into the kit, sent for commands run, texts for object contents, sounds for
// tones, and the status lines. These records grow during a test, so checks clear them first or
// look at the last entries.
class SipDriverTest : public SipDriverFixture
{
};

// ---- creation ---------------------------------------------------------------

TEST_F(SipDriverTest, CreationFailuresRaiseTheirTexts)
{
    // One row is one failed set-up: the config to use, how the kit should behave, and the exact
    // error text make must hand back.
    struct Case
    {
        const char *name;
        QString settings;
        KitScript script;
        QString error;
    };
    // The three scripts fail at successive stages: the kit refuses to initialise, the register
    // call itself is refused, or the call is accepted but no success ever follows. Only the last
    // one has to run into the time-out.
    KitScript initFails;
    initFails.initializeResult = -1;
    KitScript registerThrows;
    registerThrows.registerResult = -1;
    KitScript silentServer;
    silentServer.registerSucceeds = false;
    // The time-out is in milliseconds and kept short, because the silent server row really waits
    // for it.
    const QString user = QStringLiteral("<sipid>alice</sipid><sippass>pw</sippass><timeout>150</timeout>");
    const Case cases[] = {
        {"no sipid", QStringLiteral("<sippass>pw</sippass>"), {}, QStringLiteral("Could not read user/password pair from the config")},
        {"no password even without server", QStringLiteral("<sipid>a</sipid><noserver>T</noserver>"), {},
         QStringLiteral("Could not read user/password pair from the config")},
        {"kit refuses", user, initFails, QStringLiteral("Could not initialize the SIP Core")},
        {"register refused", user, registerThrows, QStringLiteral("Could not register the given user")},
        {"registration times out", user, silentServer, QStringLiteral("Fatal error during the SIP-registration")},
    };
    // Gives the driver a real parent window, so that a video frame left over from a failed set-up
    // would show up among its children.
    QWidget main;
    window = &main;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The credentials must come from the table alone here. Other tests name no user and still
        // register, so the second argument matters for the rows that leave out the sipid or the
        // password.
        configure(c.settings, false);
        script = c.script;
        QString error;
        EXPECT_FALSE(make(&error));
        EXPECT_EQ(error, c.error);
        // No kit and no video frame are left behind.
        EXPECT_TRUE(lastKit.isNull());
        EXPECT_TRUE(main.children().isEmpty());
    }
}

TEST_F(SipDriverTest, RegistrationFailureEventEndsTheFirstRegistration)
{
    // The time-out is far above the 3000 ms limit checked below, so a pass proves that the failure
    // event ended the wait and not the time-out.
    configure(QStringLiteral("<timeout>5000</timeout>"));
    script.registerSucceeds = false;
    // make does not return before the first registration has ended, so the event has to come from
    // a timer that fires while make is still waiting. By then lastKit must already point to the
    // new kit.
    QTimer::singleShot(50, [this] {
        voip::TVoipEvent e{Kind::RegisterFailure};
        e.reason = QStringLiteral("Unauthorized");
        lastKit->raise(e);
    });
    QElapsedTimer t;
    t.start();
    QString error;
    EXPECT_FALSE(make(&error));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(error, QStringLiteral("Fatal error during the SIP-registration"));
    EXPECT_TRUE(statusHas(QStringLiteral("sip: Register Failed (Unauthorized)")));
}

TEST_F(SipDriverTest, FirstRegistrationWritesItsStatusButRunsNoCommand)
{
    configure();
    ASSERT_TRUE(make());
    EXPECT_TRUE(drv->Registered());
    EXPECT_TRUE(statusHas(QStringLiteral("Sip Event: registersuccess")));
    EXPECT_TRUE(statusHas(QStringLiteral("sip: Register Success")));
    // A success during set-up is only written to the status. The onregistersuccess command belongs
    // to later registrations, as the tests for lost registration and failed pings show.
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(kitLog.contains(QStringLiteral("registerServer(90)")));
    EXPECT_EQ(lastKit->settings.agent, QStringLiteral("Zephyn Korvel SIP Client"));
}

TEST_F(SipDriverTest, NoServerSetsUpWithoutServersOrRegistration)
{
    // Proxy, STUN server and domain are filled in on purpose: noserver has to win over them, which
    // a config without these entries could not show.
    configure(QStringLiteral("<noserver>T</noserver><proxy>p.org</proxy><stunserver>s.org</stunserver>"
                             "<domain>d.org</domain>"));
    ASSERT_TRUE(make());
    EXPECT_FALSE(kitLog.join(',').contains(QStringLiteral("registerServer")));
    const voip::TVoipSettings &k = lastKit->settings;
    EXPECT_TRUE(k.proxyServer.isEmpty() && k.outboundServer.isEmpty() && k.stunServer.isEmpty()
                && k.userDomain.isEmpty());
    // One sum covers three ports; as long as none is negative, zero means that each of them is
    // zero.
    EXPECT_EQ(k.proxyServerPort + k.outboundServerPort + k.stunServerPort, 0);
    // The server still completes call addresses.
    EXPECT_EQ(drv->MakeCallAddress(QStringLiteral("bob")), QStringLiteral("sip:bob@127.0.0.2"));
}

TEST_F(SipDriverTest, CodecListsKeepTheirOrderAndSkipUnknownOrMissingCodecs)
{
    // The audio list mixes the awkward inputs: blanks around names, a name nobody knows, a codec
    // the kit lacks and an empty entry after the last bar. GSM and PCMU remain, as 3 and 0, in the
    // order given and not sorted by number. The video list shows that lower case is accepted.
    configure(QStringLiteral("<audiocodecs> GSM | OPUSX |PCMU|G729|</audiocodecs><videocodecs>1998|h264</videocodecs>"));
    // 18 is the payload type of G729, so this codec is known to the driver but refused by the kit.
    // That case gets a status line.
    script.missingCodecs = {QStringLiteral("18")};
    ASSERT_TRUE(make());
    QStringList codecs;
    // Keeps the clear calls along with the add calls, because their order counts: a list cleared
    // after its codecs were added would end up empty.
    for (const QString &l : kitLog)
        if (l.contains(QStringLiteral("Codec")))
            codecs << l;
    EXPECT_EQ(codecs, (QStringList{QStringLiteral("clearAudioCodec"), QStringLiteral("addAudioCodec(3)"),
                                   QStringLiteral("addAudioCodec(0)"), QStringLiteral("clearVideoCodec"),
                                   QStringLiteral("addVideoCodec(115)"), QStringLiteral("addVideoCodec(125)")}));
    EXPECT_TRUE(statusHas(QStringLiteral("sip: Codec \"G729\" is not available")));
}

TEST_F(SipDriverTest, VideoSizeAndDevice)
{
    struct Case
    {
        QString settings;
        QSize size;
        int resolution;  // 0 = none set
        bool autoVideo;
    };
    // Size names match in any case, as cif shows. An unknown name gives an empty size and no
    // resolution call, while a config without a size falls back to 176 by 144 with resolution 1.
    // The last row asks for automatic and local video explicitly, so the missing device has to
    // override both.
    const Case cases[] = {
        {QStringLiteral("<videosize>XVGA</videosize><videoindeviceindex>0</videoindeviceindex>"), {1024, 768}, 5, true},
        {QStringLiteral("<videosize>cif</videosize><videoindeviceindex>1</videoindeviceindex>"), {352, 288}, 2, true},
        {QStringLiteral("<videosize>huge</videosize><videoindeviceindex>0</videoindeviceindex>"), {0, 0}, 0, true},
        // No video device: no automatic video and no local video.
        {QStringLiteral("<videoindeviceindex>5000</videoindeviceindex><autovideo>T</autovideo>"
                        "<showlocalvideo>T</showlocalvideo>"),
         {176, 144}, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings.toStdString());
        // The log runs on across rows; without this the filter below would also find the
        // resolution set by the row before.
        kitLog.clear();
        configure(c.settings);
        ASSERT_TRUE(make());
        EXPECT_EQ(drv->VideoSize(), c.size);
        // Comparing the whole filtered list also catches a second call, and for resolution 0 it
        // proves that the kit was not asked at all.
        EXPECT_EQ(kitLog.filter(QStringLiteral("setVideoResolution")),
                  c.resolution ? QStringList{QStringLiteral("setVideoResolution(%1)").arg(c.resolution)} : QStringList());
        EXPECT_EQ(drv->AutoVideo(), c.autoVideo);
        if (!c.autoVideo) {
            EXPECT_FALSE(drv->ShowLocalVideo());
        }
        // Takes the driver down inside its own round, so that whatever it logs while closing is
        // wiped by the clear at the top of the next one.
        drv.reset();
    }
}

// ---- call addresses and calls ------------------------------------------------

TEST_F(SipDriverTest, CallAddressRewrites)
{
    // A leading 00 becomes a plus sign, so 0049301234 turns into +49301234 before the scheme and
    // the server are added.
    configure(QStringLiteral("<searchstart>00</searchstart><replacestart>+</replacestart>"));
    ASSERT_TRUE(make());
    // The rows cover how much has to be completed: a bare name gets scheme and server, a name with
    // a host gets only the scheme, and a full address stays as it is, even with an upper-case
    // scheme. An empty destination stays empty, which lets the caller refuse it.
    const struct
    {
        const char *destination;
        const char *address;
    } cases[] = {
        {"0049301234", "sip:+49301234@127.0.0.2"},
        {"bob@other.net", "sip:bob@other.net"},
        {"SIP:carol@x.org", "SIP:carol@x.org"},
        {"dave", "sip:dave@127.0.0.2"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(drv->MakeCallAddress(QLatin1String(c.destination)), QLatin1String(c.address)) << c.destination;
    // Called on the class, so no driver is needed. The scheme is stripped whatever its case, and
    // so is everything from the at sign on.
    EXPECT_EQ(TDrvSIP::DisplayPart(QStringLiteral("SIP:bob@x.org")), QStringLiteral("bob"));
}

TEST_F(SipDriverTest, SecondCallWhileOneIsActiveIsRefused)
{
    configure();
    ASSERT_TRUE(make());
    EXPECT_TRUE(act(QStringLiteral("<action>call</action><destination>bob</destination>")));
    // The scripted kit numbers outgoing calls from 1, and later events must carry that number to
    // reach the call.
    EXPECT_EQ(drv->ActiveCall(), 1);
    EXPECT_EQ(texts["ring"], QStringLiteral("bob"));
    EXPECT_EQ(sounds.last(), QStringLiteral("SigDialtone loop"));
    EXPECT_FALSE(act(QStringLiteral("<action>call</action><destination>carol</destination>")));
    EXPECT_TRUE(statusHas(QStringLiteral(
        "sip: Can't call \"sip:carol@127.0.0.2\" because another call is still active!")));
    // The refusal has to come from the driver before the kit is asked, so only the first call is
    // in the log. The filter is case-sensitive and therefore does not pick up entries such as
    // rejectCall.
    EXPECT_EQ(kitLog.filter(QStringLiteral("call(")).size(), 1);
    EXPECT_FALSE(act(QStringLiteral("<action>call</action><destination></destination>")));
}

TEST_F(SipDriverTest, OutgoingCallRingsIsAnsweredAndFinishes)
{
    configure(QStringLiteral("<autovideo>T</autovideo><videoindeviceindex>0</videoindeviceindex>"));
    ASSERT_TRUE(make());
    ASSERT_TRUE(act(QStringLiteral("<action>call</action><destination>bob</destination>")));
    // Each stage replaces the sound before it: the dial signal plays once, while the waiting tone
    // loops until the call is answered or ends.
    event(Kind::InviteTrying, 1);
    EXPECT_EQ(sounds.last(), QStringLiteral("SigDial wait"));
    event(Kind::InviteRinging, 1);
    EXPECT_EQ(sounds.last(), QStringLiteral("SigCallWait loop"));
    event(Kind::InviteAnswered, 1);
    EXPECT_TRUE(drv->ActiveCallTaken());
    // No delayvideo is given in this config, so the stream must already be running when the
    // answered event has been handled.
    EXPECT_TRUE(kitLog.contains(QStringLiteral("sendVideoStream(1,1)")));
    event(Kind::InviteClosed, 1);
    // An answered outgoing call runs two commands, onconnected and then onestablished. An incoming
    // call that is taken runs only the second, as the test for incoming calls shows.
    EXPECT_EQ(refsSent(), (QStringList{QStringLiteral("onconnected"), QStringLiteral("onestablished"),
                                       QStringLiteral("onfinished")}));
    // The type variable holds the name of the command without its leading on, so onconnected
    // carries connected.
    EXPECT_EQ(sent.front().names, QStringList{QStringLiteral("%type%")});
    EXPECT_EQ(sent.front().values, QStringList{QStringLiteral("connected")});
    EXPECT_EQ(drv->ActiveCall(), 0);
    EXPECT_EQ(sounds.last(), QStringLiteral("SigHangup"));
    EXPECT_TRUE(statusHas(QStringLiteral("sip: Invite Closed: (1)")));
}

TEST_F(SipDriverTest, FailedCallPlaysBusyUntilItsTimeOrEndcall)
{
    // Short enough that the test can wait for the busy tone to end by itself; ringempty is the
    // text the ring object must return to.
    configure(QStringLiteral("<busytimeout>100</busytimeout><ringempty>free</ringempty>"));
    ASSERT_TRUE(make());
    ASSERT_TRUE(act(QStringLiteral("<action>call</action><destination>bob</destination>")));
    // Built by hand because the status line needs reason and code, and the session must be that of
    // the active call.
    voip::TVoipEvent failure{Kind::InviteFailure};
    failure.session = 1;
    failure.reason = QStringLiteral("Busy Here");
    failure.code = 486;
    raise(failure);
    EXPECT_EQ(refsSent(), QStringList{QStringLiteral("onfailed")});
    EXPECT_EQ(texts["ring"], QStringLiteral("free"));
    EXPECT_EQ(sounds.last(), QStringLiteral("SigBusy loop"));
    EXPECT_TRUE(statusHas(QStringLiteral("sip: Invite Failure: Busy Here, 486 (1)")));
    // Nothing but the event loop runs here: the hang-up sound must come from the driver's own
    // timer after about 100 ms.
    ASSERT_TRUE(PumpUntil([&] { return sounds.last() == QStringLiteral("SigHangup"); }, 2000));

    // endcall stops a busy tone that still plays.
    ASSERT_TRUE(act(QStringLiteral("<action>call</action><destination>bob</destination>")));
    // The kit counts on after a failed call, so the second one has session 2. With the old number
    // the event would not belong to the active call.
    failure.session = 2;
    raise(failure);
    // The call is already over, yet endcall answers true because it still had a tone to stop. The
    // next endcall finds neither call nor tone and answers false.
    EXPECT_TRUE(act(QStringLiteral("<action>endcall</action>")));
    EXPECT_EQ(sounds.last(), QStringLiteral("stop"));
    EXPECT_FALSE(act(QStringLiteral("<action>endcall</action>")));
}

TEST_F(SipDriverTest, IncomingCallsRingAreRefusedWhenBusyAndMissedWhenNotTaken)
{
    configure(QStringLiteral("<ringempty>no call</ringempty>"));
    ASSERT_TRUE(make());
    // The display name contains angle brackets so that missing escaping would change the text seen
    // in the ring object and in the missed list.
    incoming(7, QStringLiteral("sip:bob@127.0.0.2"), QStringLiteral("Bob <B>"));
    EXPECT_EQ(drv->ActiveCall(), 7);
    EXPECT_EQ(sounds.last(), QStringLiteral("SigRing loop"));
    // The caller's name is remote text: escaped for the HTML of the icon.
    EXPECT_EQ(texts["ring"], QStringLiteral("Bob &lt;B&gt;"));

    // A second caller is refused as busy and listed with the address.
    incoming(8, QStringLiteral("sip:carol@127.0.0.2"));
    EXPECT_TRUE(kitLog.contains(QStringLiteral("rejectCall(8,486,Busy Here)")));
    EXPECT_EQ(drv->ActiveCall(), 7);
    EXPECT_TRUE(texts["refused"].startsWith(QStringLiteral("<ul><li>")));
    // This caller sent no display name, so the list falls back to the address. Only the start and
    // end of the text are compared; what stands between them is left open.
    EXPECT_TRUE(texts["refused"].endsWith(QStringLiteral(": sip:carol@127.0.0.2</li></ul>")));

    // The first caller gives up: a missed call with the display name.
    event(Kind::InviteClosed, 7);
    EXPECT_TRUE(texts["missed"].endsWith(QStringLiteral(": Bob &lt;B&gt;</li></ul>")));
    EXPECT_EQ(texts["ring"], QStringLiteral("no call"));
    // The second caller appears as onrejected with no onringing before it, and the first call ends
    // as onmissed because nobody took it.
    EXPECT_EQ(refsSent(), (QStringList{QStringLiteral("onringing"), QStringLiteral("onrejected"),
                                       QStringLiteral("onmissed")}));
    // A late close of the refused call changes nothing.
    event(Kind::InviteClosed, 8);
    // Session 8 was refused and never became the active call, so its close must not add a second
    // missed call or another command.
    EXPECT_EQ(sent.size(), 3u);

    // A taken call finishes.
    incoming(9, QStringLiteral("sip:dave@127.0.0.2"));
    EXPECT_TRUE(act(QStringLiteral("<action>takecall</action>")));
    // The call has been taken already, so there is nothing left to take and the answer is false.
    EXPECT_FALSE(act(QStringLiteral("<action>takecall</action>")));
    event(Kind::InviteClosed, 9);
    // Skips the three commands of the earlier callers. A call that was taken ends with onfinished,
    // where an untaken one ends with onmissed.
    EXPECT_EQ(refsSent().mid(3), (QStringList{QStringLiteral("onringing"), QStringLiteral("onestablished"),
                                              QStringLiteral("onfinished")}));
}

TEST_F(SipDriverTest, MissedListKeepsItsLengthAndClearsAsToldTo)
{
    configure(QStringLiteral("<missedlength>2</missedlength>"));
    ASSERT_TRUE(make());
    for (int i = 1; i <= 3; ++i) {
        // Each call is closed before the next comes in; otherwise the later callers would be
        // refused as busy and land in the other list.
        incoming(i, QStringLiteral("sip:c%1@x").arg(i));
        event(Kind::InviteClosed, i);
    }
    // With a length of 2, the third missed call pushes out the oldest: c1 goes, c2 and c3 stay.
    EXPECT_EQ(texts["missed"].count(QStringLiteral("<li>")), 2);
    EXPECT_FALSE(texts["missed"].contains(QStringLiteral("c1")));
    // Clearing empties the list but does not touch the object, which shows its old text until
    // refreshobjects writes it again.
    EXPECT_TRUE(act(QStringLiteral("<action>clearmissedlist</action>")));
    EXPECT_TRUE(texts["missed"].contains(QStringLiteral("c3")));
    EXPECT_TRUE(act(QStringLiteral("<action>refreshobjects</action>")));
    EXPECT_EQ(texts["missed"], QStringLiteral("<ul></ul>"));
    EXPECT_TRUE(act(QStringLiteral("<action>clearrefusedlist</action>")));
    // Qt treats null and empty strings as equal, so this holds whether the object was never
    // written or was written as empty.
    EXPECT_EQ(texts["refused"], QString());
}

TEST_F(SipDriverTest, AutomaticAnswerMatchesTheCallerAddress)
{
    // The listed address differs from the caller's only in the case of scheme and name, so the
    // match has to ignore case.
    configure(QStringLiteral("<autoanswer>T</autoanswer><autoanswerid>SIP:Bob@127.0.0.2</autoanswerid>"
                             "<videoindeviceindex>0</videoindeviceindex><delayvideo>10</delayvideo>"));
    ASSERT_TRUE(make());
    incoming(3, QStringLiteral("sip:bob@127.0.0.2"));
    EXPECT_TRUE(kitLog.contains(QStringLiteral("answerCall(3)")));
    EXPECT_TRUE(drv->ActiveCallTaken());
    // An automatic answer goes straight to onestablished: no onringing may run for a call that
    // nobody has to pick up.
    EXPECT_EQ(refsSent(), QStringList{QStringLiteral("onestablished")});
    // The delayed video starts for the call that is still active.
    ASSERT_TRUE(PumpUntil([&] { return kitLog.contains(QStringLiteral("sendVideoStream(3,1)")); }, 2000));
    EXPECT_EQ(texts["videostatus"], QStringLiteral("posted"));
    // Frees the line, since the next caller would otherwise be refused as busy and never reach the
    // check for automatic answers.
    event(Kind::InviteClosed, 3);

    // A listed caller straight from elsewhere, not through the server, is
    // not answered.
    incoming(6, QStringLiteral("sip:bob@127.0.0.2"), QString(), QStringLiteral("10.1.2.3:5060"));
    EXPECT_FALSE(kitLog.contains(QStringLiteral("answerCall(6)")));
    EXPECT_TRUE(statusHas(QStringLiteral(
        "sip: No automatic answer: the call came from \"10.1.2.3:5060\", not through the server")));
    event(Kind::InviteClosed, 6);

    // Someone else neither rings nor is answered.
    incoming(4, QStringLiteral("sip:eve@127.0.0.2"));
    EXPECT_FALSE(kitLog.contains(QStringLiteral("answerCall(4)")));
    EXPECT_FALSE(sent.back().ref == QStringLiteral("onringing"));
    // The call is still accepted as the active one; it just goes on without a ring and without an
    // answer.
    EXPECT_EQ(drv->ActiveCall(), 4);
}

TEST_F(SipDriverTest, DelayedVideoIsDroppedWhenItsCallHasEnded)
{
    configure(QStringLiteral("<videoindeviceindex>0</videoindeviceindex><delayvideo>50</delayvideo>"));
    ASSERT_TRUE(make());
    incoming(5, QStringLiteral("sip:bob@127.0.0.2"));
    ASSERT_TRUE(act(QStringLiteral("<action>takecall</action>")));
    // Ends the call while the 50 ms video delay is still running, so the timer is left pending for
    // a call that is gone.
    ASSERT_TRUE(act(QStringLiteral("<action>endcall</action>")));
    // The condition never becomes true, which makes this a fixed wait of 150 ms, three times the
    // delay, so a timer still alive would have fired by then.
    PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(kitLog.contains(QStringLiteral("sendVideoStream(5,1)")));
}

// ---- DTMF, messages, hold ------------------------------------------------------

TEST_F(SipDriverTest, SendDtmfChecksItsDigitAndResumesTheRingLoop)
{
    configure();
    ASSERT_TRUE(make());
    EXPECT_FALSE(act(QStringLiteral("<action>senddtmf</action><dtmf>1</dtmf>")));  // no call
    incoming(2, QStringLiteral("sip:bob@x"));
    // Exactly one valid digit is accepted: two digits, a letter and an empty text are each refused
    // even though a call is present.
    for (const char *bad : {"12", "a", ""})
        EXPECT_FALSE(act(QStringLiteral("<action>senddtmf</action><dtmf>%1</dtmf>").arg(QLatin1String(bad)))) << bad;
    sounds.clear();
    EXPECT_TRUE(act(QStringLiteral("<action>senddtmf</action><dtmf>#</dtmf>")));
    // The hash key is tone 11 for the kit; the star is 10, as the test for received tones shows.
    EXPECT_TRUE(kitLog.contains(QStringLiteral("sendDtmf(2,11)")));
    // The key tone interrupts the looping ring and is waited for. The ring must then be started
    // again, or the incoming call would go silent.
    EXPECT_EQ(sounds, (QStringList{QStringLiteral("DTMFc wait"), QStringLiteral("SigRing loop")}));
    EXPECT_EQ(drv->CurrentSignal(), TSigType::SigRing);
    sounds.clear();
    // With tone set to F the digit still goes out, but nothing is played, so the ring loop is
    // neither stopped nor restarted.
    EXPECT_TRUE(act(QStringLiteral("<action>senddtmf</action><dtmf>*</dtmf><tone>F</tone>")));
    EXPECT_TRUE(sounds.isEmpty());
}

TEST_F(SipDriverTest, DtmfFileInTheSoundFolderOverridesTheBuiltInTone)
{
    ScratchDir folder;
    folder.write(QStringLiteral("DTMFc.wav"), QByteArray("RIFF-own"));
    // Set before make, and the folder object lives until the end of the test, so the file exists
    // whenever the driver looks for it.
    soundFolder = folder.path();
    configure();
    ASSERT_TRUE(make());
    // A call is needed first, because senddtmf is refused without one.
    incoming(2, QStringLiteral("sip:bob@x"));
    sounds.clear();
    ASSERT_TRUE(act(QStringLiteral("<action>senddtmf</action><dtmf>#</dtmf>")));
    // The recorder writes file in place of the name of the built-in tone, which tells the two
    // sources apart.
    EXPECT_EQ(sounds.first(), QStringLiteral("file wait"));
}

TEST_F(SipDriverTest, ReceivedEventsCarryTheirVariables)
{
    configure();
    ASSERT_TRUE(make());
    incoming(2, QStringLiteral("sip:bob@x"));
    voip::TVoipEvent dtmf{Kind::ReceivedDtmfTone};
    dtmf.session = 2;
    dtmf.tone = 10;
    raise(dtmf);
    EXPECT_EQ(sent.back().ref, QStringLiteral("ondtmfreceived"));
    // Names and values are parallel lists: the value at index 1 belongs to the name at index 1, so
    // a change in order breaks the pairing.
    EXPECT_EQ(sent.back().names, (QStringList{QStringLiteral("%type%"), QStringLiteral("%SIP_DTMF%")}));
    EXPECT_EQ(sent.back().values, (QStringList{QStringLiteral("dtmfreceived"), QStringLiteral("*")}));
    EXPECT_TRUE(statusHas(QStringLiteral("sip: DTMF: *")));

    voip::TVoipEvent msg{Kind::RecvPagerMessage};
    msg.from = QStringLiteral("sip:bob@x");
    msg.message = QStringLiteral("<script>");
    raise(msg);
    EXPECT_EQ(sent.back().ref, QStringLiteral("onmessagereceived"));
    // Variables stay raw (the XML layer escapes them); the object's HTML is escaped.
    EXPECT_EQ(sent.back().values.at(1), QStringLiteral("<script>"));
    // The sender is reduced to the part before the at sign, without the scheme.
    EXPECT_EQ(sent.back().values.at(3), QStringLiteral("bob"));
    EXPECT_TRUE(texts["msg"].startsWith(QStringLiteral("bob - ")));
    EXPECT_TRUE(texts["msg"].endsWith(QStringLiteral(": &lt;script&gt;")));

    event(Kind::RemoteHold, 2);
    event(Kind::RemoteUnHold, 2);
    // Earlier steps have already run commands, so only the last two are compared, and likewise for
    // the sounds below.
    EXPECT_EQ(refsSent().mid(refsSent().size() - 2),
              (QStringList{QStringLiteral("onremotehold"), QStringLiteral("onremoteunhold")}));
    EXPECT_EQ(sounds.mid(sounds.size() - 2), (QStringList{QStringLiteral("SigHold"), QStringLiteral("SigUnhold")}));
}

TEST_F(SipDriverTest, SendMessageAnswersWhenTheKitAcceptsIt)
{
    configure();
    ASSERT_TRUE(make());
    // True only means that the kit took the message. Whether it was delivered comes later in a
    // separate event, which is why the 404 below shows up as a status line and not in the answer.
    EXPECT_TRUE(act(QStringLiteral("<action>sendmessage</action><destination>bob</destination><message>hi</message>")));
    EXPECT_TRUE(kitLog.contains(QStringLiteral("sendPagerMessage(sip:bob@127.0.0.2,hi)")));
    voip::TVoipEvent result{Kind::PagerMessageResult};
    result.to = QStringLiteral("sip:bob@127.0.0.2");
    result.code = 404;
    result.reason = QStringLiteral("Not Found");
    raise(result);
    EXPECT_TRUE(statusHas(QStringLiteral("sip: Message to \"sip:bob@127.0.0.2\" not delivered: Not Found, 404")));
    // The script is changed after make and still takes effect, so the kit that is already running
    // follows it.
    script.messageResult = -1;
    EXPECT_FALSE(act(QStringLiteral("<action>sendmessage</action><destination>bob</destination>")));
    EXPECT_FALSE(act(QStringLiteral("<action>sendmessage</action><destination></destination>")));
}

// ---- call memory and lists ----------------------------------------------------

TEST_F(SipDriverTest, CallMemoryIsBuiltDigitByDigitAndDialled)
{
    configure();
    ASSERT_TRUE(make());
    EXPECT_FALSE(act(QStringLiteral("<action>callmem</action>")));  // empty
    EXPECT_TRUE(act(QStringLiteral("<action>callmemadd</action><destination>12</destination>")));
    EXPECT_TRUE(act(QStringLiteral("<action>callmemadd</action><destination>34</destination>")));
    EXPECT_FALSE(act(QStringLiteral("<action>callmemadd</action>")));
    EXPECT_EQ(texts["mem"], QStringLiteral("1234"));
    // A count of zero or less removes nothing, and one above the length empties the memory without
    // an error: from 1234, a count of 1 leaves 123 and 9 leaves nothing. The action answers true
    // in each of these rows.
    const struct
    {
        const char *count;
        const char *left;
    } cases[] = {{"0", "1234"}, {"-2", "1234"}, {"1", "123"}, {"9", ""}};
    for (const auto &c : cases) {
        // Refills the memory for each row, so that no row depends on what the one before removed.
        drv->SetCallMem(QStringLiteral("1234"));
        EXPECT_TRUE(act(QStringLiteral("<action>callmemrem</action><count>%1</count>").arg(QLatin1String(c.count))));
        EXPECT_EQ(drv->CallMem(), QLatin1String(c.left)) << c.count;
    }
    drv->SetCallMem(QStringLiteral("555"));
    EXPECT_TRUE(act(QStringLiteral("<action>copycallmemto</action><id>0</id>")));
    EXPECT_EQ(texts["object:0"], QStringLiteral("555"));
    // Marks where the status lines stand now, so that the check below sees only those written by
    // callmem.
    const int before = int(RecordedStatusLines().size());
    EXPECT_TRUE(act(QStringLiteral("<action>callmem</action>")));
    EXPECT_TRUE(kitLog.contains(QStringLiteral("call(sip:555@127.0.0.2)")));
    // Dialled without the status lines of `call`.
    EXPECT_EQ(RecordedStatusLines().mid(before).filter(QStringLiteral("Placed call")).size(), 0);
    EXPECT_FALSE(act(QStringLiteral("<action>callmem</action>")));  // a call is active
    EXPECT_TRUE(act(QStringLiteral("<action>callmemclear</action>")));
    EXPECT_EQ(texts["mem"], QString());
}

TEST_F(SipDriverTest, ActionsAnswerAsTheyShould)
{
    gResString().ResetList();
    configure();
    ASSERT_TRUE(make());
    QStringList from, to;
    // An empty target addresses every driver and is answered with true even for an empty node; the
    // same node sent to this driver by name is refused.
    EXPECT_TRUE(drv->ExecuteCmd(QString(), xml::Node(), from, to));  // broadcast
    EXPECT_FALSE(drv->ExecuteCmd(QStringLiteral("sip"), xml::Node(), from, to));
    // The rows run in order on one driver without a call. False does not always mean that nothing
    // happened: showsipinfo answers false but still opens its dialog, which is checked after the
    // loop. A change notice for an unknown object type counts as handled, while one without an id
    // does not.
    const struct
    {
        const char *data;
        bool answer;
    } cases[] = {
        {"<action>nosuchaction</action>", false},
        {"", false},
        {"<action>clearautoids</action>", false},
        {"<action>addautoid</action><autoanswerid>sip:x@y</autoanswerid>", false},
        {"<action>autoanswer</action><state>T</state>", true},
        {"<action>mute</action><state>T</state>", true},
        {"<action>sendvideo</action><state>T</state>", false},  // no call
        {"<action>acceptsubscriber</action>", false},
        {"<action>denysubscriber</action><id>2</id>", true},
        {"<action>setstartaudio</action><start>F</start>", true},
        {"<type>objectchange</type><id></id><custom/>", false},
        {"<type>objectchange</type><id>v</id><custom><objecttype>other</objecttype></custom>", true},
        {"<action>showsipinfo</action>", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(act(QLatin1String(c.data)), c.answer) << c.data;
    // The recorder joins title and text with a bar. The display name is empty, so nothing follows
    // its label.
    EXPECT_EQ(texts["dialog"], QStringLiteral("SIP Information|")
                                   + QStringLiteral("ID: alice\r\nDisplayname: \r\nRegistered: True\r\nIP: %1:10001")
                                         .arg(drv->LocalIp()));
}

TEST_F(SipDriverTest, RoleObjectsComeAndGoByNotices)
{
    configure(QStringLiteral("<ringempty>idle</ringempty>"));
    ASSERT_TRUE(make());
    // Filled before the object exists, so creating m2 must write the current memory into it
    // without waiting for the next change.
    drv->SetCallMem(QStringLiteral("77"));
    EXPECT_TRUE(act(QStringLiteral("<type>objectchange</type><changetype>create</changetype><id>m2</id>"
                                   "<custom><objecttype>callmemobj</objecttype></custom>")));
    EXPECT_EQ(texts["m2"], QStringLiteral("77"));
    EXPECT_TRUE(act(QStringLiteral("<type>objectchange</type><changetype>create</changetype><id>r2</id>"
                                   "<custom><objecttype>ringobj</objecttype></custom>")));
    EXPECT_EQ(texts["r2"], QStringLiteral("idle"));
    EXPECT_TRUE(act(QStringLiteral("<type>objectchange</type><changetype>destroy</changetype><id>m2</id>"
                                   "<custom><objecttype>callmemobj</objecttype></custom>")));
    drv->SetCallMem(QStringLiteral("88"));
    // After the destroy notice the object is no longer written to and keeps its last text, while
    // the configured object still follows the memory.
    EXPECT_EQ(texts["m2"], QStringLiteral("77"));
    EXPECT_EQ(texts["mem"], QStringLiteral("88"));
}

TEST_F(SipDriverTest, VideoFrameIsCentredOverItsIconAndParkedAgain)
{
    QWidget main;
    main.resize(800, 600);
    QWidget icon(&main);
    icon.setGeometry(100, 50, 400, 300);
    // The window and the icon have to be in place before make, because the video frame is created
    // inside the window and later placed by the icon's geometry.
    window = &main;
    icons[QStringLiteral("video")] = &icon;
    configure(QStringLiteral("<videosize>qcif</videosize><videoindeviceindex>0</videoindeviceindex>"));
    ASSERT_TRUE(make());
    QWidget *frame = drv->VideoFrame();
    ASSERT_TRUE(frame);
    // A single pixel near the corner is the parking position, used whenever there is no icon to
    // cover.
    EXPECT_EQ(frame->geometry(), QRect(1, 1, 1, 1));
    // A notice for an object without an icon leaves the frame parked.
    EXPECT_TRUE(act(QStringLiteral("<type>objectchange</type><changetype>create</changetype><id>none</id>"
                                   "<custom><objecttype>videoobj</objecttype></custom>")));
    EXPECT_EQ(frame->geometry(), QRect(1, 1, 1, 1));
    EXPECT_TRUE(act(QStringLiteral("<type>objectchange</type><changetype>create</changetype><id>video</id>"
                                   "<custom><objecttype>videoobj</objecttype></custom>")));
    // The left edge is 100 + (400 - 176) / 2 = 212 and the top is 50 + (300 - 144) / 2 = 128, so
    // the frame keeps the video size and is not stretched to the icon.
    EXPECT_EQ(frame->geometry(), QRect(100 + (400 - 176) / 2, 50 + (300 - 144) / 2, 176, 144));
    EXPECT_TRUE(kitLog.contains(QStringLiteral("viewLocalVideo(1)")));
    // Centring would give -38 and -22 here and push the frame out of the window, so the position
    // is held at the icon's corner and the size stays 176 by 144.
    icon.setGeometry(0, 0, 100, 100);  // smaller than the video: the icon's corner
    EXPECT_TRUE(act(QStringLiteral("<type>objectchange</type><changetype>resize</changetype><id>video</id>"
                                   "<custom><objecttype>videoobj</objecttype></custom>")));
    EXPECT_EQ(frame->geometry(), QRect(0, 0, 176, 144));
    EXPECT_TRUE(act(QStringLiteral("<type>objectchange</type><changetype>destroy</changetype><id>video</id>"
                                   "<custom><objecttype>videoobj</objecttype></custom>")));
    EXPECT_EQ(frame->geometry(), QRect(1, 1, 1, 1));
    // The window and icon are locals and die at the end of this test, while the driver belongs to
    // the fixture. Dropping it first keeps it from outliving the parent of its frame.
    drv.reset();
}

// ---- lost registration, ping, re-initialisation ------------------------------

TEST_F(SipDriverTest, LostRegistrationSetsTheKitUpAgainAfterTheEvent)
{
    configure();
    ASSERT_TRUE(make());
    incoming(4, QStringLiteral("sip:bob@x"));
    ASSERT_TRUE(act(QStringLiteral("<action>takecall</action>")));
    // Forgets the commands of the call, so that the list below begins with the loss of the
    // registration.
    sent.clear();
    voip::TVoipEvent lost{Kind::RegisterFailure};
    lost.reason = QStringLiteral("Timeout");
    raise(lost);
    // Waiting for the second kit alone would not be enough: the registration must have come back
    // as well, or its success command could still be missing below.
    ASSERT_TRUE(PumpUntil([&] { return kitsMade == 2 && drv->Registered(); }, 3000));
    EXPECT_TRUE(statusHas(QStringLiteral("sip: ReRegister Failed (Timeout) - will try to register again")));
    // The call of the old kit ended with it.
    EXPECT_EQ(refsSent(), (QStringList{QStringLiteral("onregisterfailure"), QStringLiteral("onfinished"),
                                       QStringLiteral("onregistersuccess")}));
    EXPECT_EQ(drv->ActiveCall(), 0);
}

TEST_F(SipDriverTest, FailingReInitialisationLeavesNoKitAndRetries)
{
    configure(QStringLiteral("<timeout>100</timeout>"));
    ASSERT_TRUE(make());
    // The first kit has registered already, so this affects only the attempts that follow.
    script.registerSucceeds = false;
    // Nothing waits for the registration: commands go on meanwhile, and the
    // time-out ends the attempt.
    QElapsedTimer clock;
    clock.start();
    // Calls the timer's handler directly, so the test does not depend on the interval of the
    // timer.
    drv->RegTimerTimer();
    // Half of the configured 100 ms time-out: a handler that waited for the registration could not
    // return this early.
    EXPECT_LT(clock.elapsed(), 50);
    EXPECT_TRUE(act(QStringLiteral("<action>callmemadd</action><destination>1</destination>")));
    ASSERT_TRUE(PumpUntil([&] { return !drv->HasKit(); }, 2000));
    EXPECT_FALSE(drv->Registered());
    // Twice in a row: the released kit is never touched (the sanitizer
    // would see it).
    drv->RegTimerTimer();
    ASSERT_TRUE(PumpUntil([&] { return !drv->HasKit(); }, 2000));
    // Without a kit a call must fail cleanly, while actions that need only the driver's own data,
    // such as callmemadd, still work.
    EXPECT_FALSE(act(QStringLiteral("<action>call</action><destination>bob</destination>")));
    EXPECT_TRUE(act(QStringLiteral("<action>callmemadd</action><destination>1</destination>")));
    script.registerSucceeds = true;
    // The attempts that failed must not block later ones: once the server answers again, the same
    // handler brings the kit back.
    drv->RegTimerTimer();
    ASSERT_TRUE(PumpUntil([&] { return drv->Registered(); }, 2000));
    EXPECT_TRUE(drv->HasKit());
}

TEST_F(SipDriverTest, ThreeFailedPingsSetTheKitUpAgain)
{
    // A name the ping refuses: every ping fails at once, with no traffic.
    configure(QStringLiteral("<pingserver>-no-host</pingserver><pingtimeout>200</pingtimeout>"));
    ASSERT_TRUE(make());
    drv->PingTimerTimer();
    drv->PingTimerTimer();
    // Two failures in a row are tolerated; only the third replaces the kit.
    EXPECT_EQ(kitsMade, 1);
    drv->PingTimerTimer();
    EXPECT_TRUE(statusHas(QStringLiteral("sip: Bad Ping!")));
    // The new kit is made within the third ping itself, but its registration is finished only by
    // the pump that follows.
    EXPECT_EQ(kitsMade, 2);
    EXPECT_TRUE(PumpUntil([&] { return drv->Registered(); }, 2000));
    // No registration failure event was raised here: the failed pings alone are reported as a lost
    // registration.
    EXPECT_EQ(refsSent(), (QStringList{QStringLiteral("onregisterfailure"), QStringLiteral("onregistersuccess")}));
}

TEST_F(SipDriverTest, AnsweredPingsKeepTheKit)
{
    configure(QStringLiteral("<pingserver>127.0.0.1</pingserver>"));
    ASSERT_TRUE(make());
    // Four rounds are one more than the three failures that would replace the kit, so pings
    // wrongly counted as failed would be noticed.
    for (int i = 0; i < 4; ++i)
        drv->PingTimerTimer();
    EXPECT_EQ(kitsMade, 1);
    EXPECT_FALSE(statusHas(QStringLiteral("sip: Bad Ping!")));
}

} // namespace
