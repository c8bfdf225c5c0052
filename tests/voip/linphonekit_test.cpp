// The VoIP kit against a real registrar and a second engine: registration,
// calls both ways, busy, DTMF, messages, hold, codecs, and events that are
// never delivered inside the kit's own call.
#include "platform/voip/linphonekit.h"
#include "tests/voipsupport/farend.h"

#include <gtest/gtest.h>



#include <algorithm>
#include <vector>

using namespace korvel;
using namespace korvel::voip;
using namespace korvel::test;


namespace {

using LinphoneKitTest = KamailioTest;

TEST_F(LinphoneKitTest, CallsBothWaysWithBusyDtmfAndHold)
{
    Party alice(QStringLiteral("alice")), bob(QStringLiteral("bob")), carol(QStringLiteral("carol"));
    ASSERT_TRUE(alice.registerAt(server)) << server.log().toStdString();
    ASSERT_TRUE(bob.registerAt(server));
    ASSERT_TRUE(carol.registerAt(server));

    // Alice calls Bob; Bob answers.
    const int out = alice.guarded([&] { return alice.kit.call(bob.address(server), true); });
    ASSERT_GE(out, 1);
    ASSERT_TRUE(bob.waitFor(Kind::InviteIncoming));
    const TVoipEvent incoming = *bob.find(Kind::InviteIncoming);
    EXPECT_EQ(incoming.caller, alice.address(server));
    ASSERT_TRUE(alice.waitFor(Kind::InviteRinging));
    EXPECT_NE(alice.find(Kind::InviteTrying), nullptr);
    EXPECT_EQ(bob.guarded([&] { return bob.kit.answerCall(incoming.session); }), 0);
    ASSERT_TRUE(alice.waitFor(Kind::InviteAnswered));
    EXPECT_EQ(alice.find(Kind::InviteAnswered)->session, out);
    // Our own answer is no "answered" event.
    EXPECT_EQ(bob.find(Kind::InviteAnswered), nullptr);

    // A second caller hears busy (486).
    const int carolCall = carol.kit.call(bob.address(server), true);
    ASSERT_GE(carolCall, 1);
    ASSERT_TRUE(bob.waitForCount(Kind::InviteIncoming, 2));
    const int second = bob.last(Kind::InviteIncoming)->session;
    EXPECT_NE(second, incoming.session);
    bob.kit.rejectCall(second, 486, QStringLiteral("Busy Here"));
    ASSERT_TRUE(carol.waitFor(Kind::InviteFailure));
    EXPECT_EQ(carol.find(Kind::InviteFailure)->code, 486);

    // DTMF both ways, as RFC 2833 events.
    EXPECT_EQ(alice.kit.sendDtmf(out, 11), 0);
    ASSERT_TRUE(bob.waitFor(Kind::ReceivedDtmfTone));
    EXPECT_EQ(bob.find(Kind::ReceivedDtmfTone)->tone, 11);
    EXPECT_EQ(bob.kit.sendDtmf(incoming.session, 7), 0);
    ASSERT_TRUE(alice.waitFor(Kind::ReceivedDtmfTone));
    EXPECT_EQ(alice.find(Kind::ReceivedDtmfTone)->tone, 7);
    // Digits sent one right after the other each arrive, in their order.
    for (int code : {1, 2, 3})
        EXPECT_EQ(alice.kit.sendDtmf(out, code), 0);
    ASSERT_TRUE(bob.waitForCount(Kind::ReceivedDtmfTone, 4));
    PumpUntil([] { return false; }, 500);
    QList<int> tones;
    for (const TVoipEvent &e : bob.events)
        if (e.kind == Kind::ReceivedDtmfTone)
            tones << e.tone;
    EXPECT_EQ(tones, (QList<int>{11, 1, 2, 3}));

    // Hold and resume from Bob's side reach Alice.
    ASSERT_EQ(linphone_call_pause(linphone_core_get_current_call(bob.kit.engine())), 0);
    ASSERT_TRUE(alice.waitFor(Kind::RemoteHold));
    auto bobsCall = [&] { return static_cast<LinphoneCall *>(bctbx_list_get_data(linphone_core_get_calls(bob.kit.engine()))); };
    ASSERT_TRUE(PumpUntil([&] { return linphone_call_get_state(bobsCall()) == LinphoneCallPaused; }));
    ASSERT_EQ(linphone_call_resume(bobsCall()), 0);
    ASSERT_TRUE(alice.waitFor(Kind::RemoteUnHold));

    // Bob hangs up: Alice's call closes.
    EXPECT_EQ(bob.kit.terminateCall(incoming.session), 0);
    ASSERT_TRUE(alice.waitFor(Kind::InviteClosed));
    EXPECT_EQ(alice.find(Kind::InviteClosed)->session, out);

}

TEST_F(LinphoneKitTest, TextMessageArrivesAndItsDeliveryIsReported)
{
    Party alice(QStringLiteral("alice")), bob(QStringLiteral("bob"));
    ASSERT_TRUE(alice.registerAt(server));
    ASSERT_TRUE(bob.registerAt(server));
    // A text message with its delivery report.
    if (!TLinphoneKit::MessagesAvailable()) {
        EXPECT_NE(alice.kit.sendPagerMessage(bob.address(server), QStringLiteral("hi")), 0);
        GTEST_SKIP() << "text messages need the engine's address grammar (package linphone-common)";
    }
    // Bob's engine answers with delivery notices, as other telephones of
    // this engine do: they are no text messages at Alice's end.
    linphone_im_notif_policy_enable_all(linphone_core_get_im_notif_policy(bob.kit.engine()));

    EXPECT_EQ(alice.guarded([&] { return alice.kit.sendPagerMessage(bob.address(server), QStringLiteral("<b>hi</b>")); }), 0);
    ASSERT_TRUE(bob.waitFor(Kind::RecvPagerMessage));
    EXPECT_EQ(bob.find(Kind::RecvPagerMessage)->message, QStringLiteral("<b>hi</b>"));
    EXPECT_EQ(bob.find(Kind::RecvPagerMessage)->from, alice.address(server));
    ASSERT_TRUE(alice.waitFor(Kind::PagerMessageResult));
    EXPECT_EQ(alice.find(Kind::PagerMessageResult)->code, 0);
    EXPECT_EQ(alice.find(Kind::PagerMessageResult)->to, bob.address(server));

    // The other way; Alice's engine sends no notices of its own.
    EXPECT_EQ(bob.kit.sendPagerMessage(alice.address(server), QStringLiteral("ho")), 0);
    ASSERT_TRUE(alice.waitFor(Kind::RecvPagerMessage));
    EXPECT_EQ(alice.find(Kind::RecvPagerMessage)->message, QStringLiteral("ho"));
    ASSERT_TRUE(bob.waitFor(Kind::PagerMessageResult));
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(alice.count(Kind::RecvPagerMessage), 1);
    EXPECT_EQ(bob.count(Kind::RecvPagerMessage), 1);

    // Nobody of that name: the registrar refuses it, and that is no delivery.
    EXPECT_EQ(alice.kit.sendPagerMessage(QStringLiteral("sip:nobody@") + server.host(), QStringLiteral("?")), 0);
    ASSERT_TRUE(alice.waitForCount(Kind::PagerMessageResult, 2));
    EXPECT_NE(alice.last(Kind::PagerMessageResult)->code, 0);

    // A message still on its way when the engine goes: no report, no crash.
    EXPECT_EQ(alice.kit.sendPagerMessage(bob.address(server), QStringLiteral("late")), 0);
    alice.kit.unInitialize();
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(alice.count(Kind::PagerMessageResult), 2);
}

TEST_F(LinphoneKitTest, WrongPasswordFailsAndALaterRegistrationWorks)
{
    Party alice(QStringLiteral("alice"));
    ASSERT_EQ(alice.kit.initialize(alice.settings(server, QStringLiteral("wrong"))), 0);
    ASSERT_EQ(alice.kit.registerServer(90), 0);
    ASSERT_TRUE(alice.waitFor(Kind::RegisterFailure, 20000));
    EXPECT_EQ(alice.find(Kind::RegisterSuccess), nullptr);
    alice.kit.unInitialize();
    alice.events.clear();
    EXPECT_TRUE(alice.registerAt(server));
}

TEST_F(LinphoneKitTest, CallerGivingUpClosesTheUnansweredCall)
{
    Party alice(QStringLiteral("alice")), bob(QStringLiteral("bob"));
    ASSERT_TRUE(alice.registerAt(server));
    ASSERT_TRUE(bob.registerAt(server));
    const int out = alice.kit.call(bob.address(server), true);
    ASSERT_TRUE(bob.waitFor(Kind::InviteIncoming));
    ASSERT_TRUE(alice.waitFor(Kind::InviteRinging));
    alice.kit.terminateCall(out);
    ASSERT_TRUE(bob.waitFor(Kind::InviteClosed));
    EXPECT_EQ(bob.find(Kind::InviteClosed)->session, bob.find(Kind::InviteIncoming)->session);
}

TEST_F(LinphoneKitTest, OnlyTheListedCodecsAreOfferedInTheirOrder)
{
    Party alice(QStringLiteral("alice"));
    ASSERT_EQ(alice.kit.initialize(alice.settings(server)), 0);
    alice.kit.clearAudioCodec();
    EXPECT_TRUE(alice.kit.addAudioCodec(3));    // GSM
    EXPECT_TRUE(alice.kit.addAudioCodec(0));    // PCMU
    EXPECT_FALSE(alice.kit.addAudioCodec(77));  // no such payload
    EXPECT_EQ(alice.kit.enabledCodecs(false), (QStringList{QStringLiteral("GSM"), QStringLiteral("PCMU")}));
    alice.kit.clearVideoCodec();
    EXPECT_TRUE(alice.kit.addVideoCodec(125));
    EXPECT_EQ(alice.kit.enabledCodecs(true), QStringList{QStringLiteral("H264")});
}

} // namespace
