// Which requests reach the engine at all: those the telephone uses, and while
// a call runs only those of the call or from the registrar.
#include "platform/voip/sipadmission.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvel::voip;

namespace {

// Builds a bodyless request whose method stands in both the request line and the CSeq. The default
// Call-ID, c1@h, is in no state's list of running calls, so a case counts as part of a call only
// when it passes call@bob. The Call-ID is inserted as it is, so a value that starts with a line
// break and a blank produces a folded header.
std::string request(const std::string &method, const std::string &callId = "c1@h")
{
    return method + " sip:alice@127.0.0.1:5062 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.9:5070;branch=z9hG4bK1\r\n"
                    "From: <sip:x@h>;tag=1\r\nTo: <sip:alice@h>\r\nCall-ID: " + callId + "\r\nCSeq: 1 " + method +
           "\r\nContent-Length: 0\r\n\r\n";
}

// The Via above names this address even in the cases passed with kRegistrar, so those verdicts can
// only come from the source handed in beside the datagram.
const QString kStranger = QStringLiteral("127.0.0.9:5070");
const QString kRegistrar = QStringLiteral("127.0.0.2:5060");

} // namespace

TEST(SipAdmission, TheEngineSeesOnlyWhatTheTelephoneUses)
{
    TSipAdmissionState idle;
    idle.registrar = {kRegistrar};
    // A copy, so both states know the same registrar and differ only in the running call.
    TSipAdmissionState inCall = idle;
    inCall.calls = 1;
    inCall.callIds = {"call@bob"};
    const struct
    {
        const char *name;
        std::string datagram;
        // A reference, so idle and inCall must be complete before the table and outlive it.
        const TSipAdmissionState &state;
        QString source;
        // 0 means refused without an answer, as for a stranger's ACK or response; a positive
        // number is the status sent back.
        int code;  // -1: the engine sees it
    } cases[] = {
        {"a call while idle", request("INVITE"), idle, kStranger, -1},
        {"a message while idle", request("MESSAGE"), idle, kStranger, -1},
        {"OPTIONS, answered by the guard", request("OPTIONS"), idle, kRegistrar, 200},
        {"a subscription", request("SUBSCRIBE"), idle, kStranger, 405},
        {"a subscription through the registrar", request("SUBSCRIBE"), inCall, kRegistrar, 405},
        {"a subscription in other letters", request("subscribe"), idle, kStranger, 405},
        {"a notification", request("NOTIFY"), idle, kStranger, 405},
        {"a transfer", request("REFER"), idle, kStranger, 405},
        {"a registration", request("REGISTER"), idle, kStranger, 405},
        {"a stranger's call during a call", request("INVITE"), inCall, kStranger, 486},
        {"a stranger's message during a call", request("MESSAGE"), inCall, kStranger, 480},
        {"a stranger's ACK during a call, never answered", request("ACK"), inCall, kStranger, 0},
        {"a second call through the registrar", request("INVITE"), inCall, kRegistrar, -1},
        {"the call's hang-up from anywhere", request("BYE", "call@bob"), inCall, kStranger, -1},
        {"the call's hang-up folded", request("BYE", "\r\n call@bob"), inCall, kStranger, -1},
        {"the call's DTMF", request("INFO", "call@bob"), inCall, kStranger, -1},
        {"a response while idle", "SIP/2.0 200 OK\r\nCall-ID: x@h\r\nCSeq: 1 MESSAGE\r\n\r\n", idle, kStranger, -1},
        {"a response of the call", "SIP/2.0 200 OK\r\nCall-ID: call@bob\r\nCSeq: 2 INVITE\r\n\r\n", inCall, kStranger,
         -1},
        {"a response from the registrar during a call", "SIP/2.0 200 OK\r\nCall-ID: r@h\r\nCSeq: 3 REGISTER\r\n\r\n",
         inCall, kRegistrar, -1},
        {"a stranger's response during a call, dropped", "SIP/2.0 200 OK\r\nCall-ID: x@h\r\nCSeq: 1 MESSAGE\r\n\r\n",
         inCall, kStranger, 0},
    };
    for (const auto &c : cases) {
        // Parsing and judging are separate steps: the verdict needs the source and the call state,
        // which the datagram doesn't carry. An empty fault means admitted.
        const TSipRefusal refusal = SipAdmissionRefusal(SipParse(c.datagram), c.source, c.state);
        EXPECT_EQ(refusal.fault.isEmpty(), c.code < 0) << c.name << ": " << refusal.fault.toStdString();
        // For admitted requests the code means nothing, so it is compared only after a refusal.
        if (c.code >= 0) {
            EXPECT_EQ(refusal.code, c.code) << c.name;
            // The answer is built from the raw datagram and must be empty exactly when the code is
            // 0. SUBSCRIBE with 405 has to start with "SIP/2.0 405", while a stranger's ACK with 0
            // yields no bytes.
            const QByteArray answer = SipRefusalAnswer(c.datagram, c.code);
            EXPECT_EQ(answer.isEmpty(), c.code == 0) << c.name;
            EXPECT_TRUE(answer.isEmpty() || answer.startsWith("SIP/2.0 " + QByteArray::number(c.code))) << c.name;
        }
    }
    // What the guard answers itself names what the telephone takes.
    EXPECT_TRUE(SipRefusalAnswer(request("OPTIONS"), 200).contains("\r\nAllow: INVITE, ACK, BYE, CANCEL, MESSAGE"));
    EXPECT_TRUE(SipRefusalAnswer(request("SUBSCRIBE"), 405).contains("\r\nAllow: INVITE"));
    // Success is for OPTIONS only.
    EXPECT_TRUE(SipRefusalAnswer(request("INVITE"), 200).isEmpty());
}
