// Requests whose body the engine cannot survive are refused before it reads
// them, with an answer the sender understands.
#include "platform/voip/sipbodyscreen.h"

#include <gtest/gtest.h>

#include <string>

using korvel::voip::SipBodyRefusal;
using korvel::voip::SipCallId;
using korvel::voip::SipRefusalAnswer;

namespace {

// Builds a request that mixes long and compact header names: the lower Via is written as v and the
// Call-ID as i. An empty type leaves the type header out altogether, which is how the cases
// without a type arise, and typeHeader lets a case spell that header in its compact form or in
// other letters. The Content-Length is taken from the body, so a refusal can't stem from a wrong
// length.
std::string request(const std::string &method, const std::string &type, const std::string &body,
                    const std::string &typeHeader = "Content-Type")
{
    return method + " sip:alice@127.0.0.1:5062 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKtop\r\n"
           "v: SIP/2.0/UDP 127.0.0.1:5070;rport=5070;branch=z9hG4bKlow\r\n"
           "From: \"Bob\" <sip:bob@127.0.0.2>;tag=f1\r\nTo: <sip:alice@127.0.0.2>\r\n"
           "i: abc@127.0.0.1\r\nCSeq: 7 " + method + "\r\n" +
           (type.empty() ? std::string() : typeHeader + ": " + type + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Both texts are built at start-up in the order they stand here, so kOneAudio has to come before
// kTwoAudio, which extends it.
const std::string kOneAudio = "v=0\r\no=x 1 1 IN IP4 h\r\ns=-\r\nc=IN IP4 h\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n";
// Adds a second audio line with a real port and a video line with port 0, which in SDP marks a
// stream not in use. The offer thus has two audio streams and differs from the accepted one only
// in these two lines.
const std::string kTwoAudio = kOneAudio + "m=audio 4002 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\n";

} // namespace

TEST(SipBodyScreen, RefusesTheBodiesTheEngineCannotTakeAndNothingElse)
{
    const struct
    {
        const char *name;
        std::string datagram;
        // 0 means refused but not answered, as for the ACK, a request to which SIP allows no
        // response.
        int code;  // -1: let through
    } cases[] = {
        {"a text message", request("MESSAGE", "text/plain;charset=UTF-8", "hello"), -1},
        {"a typing notice", request("MESSAGE", "application/im-iscomposing+xml", std::string(379, 'x')), 415},
        {"a multipart message", request("MESSAGE", "multipart/mixed;boundary=b1", "--b1\r\n\r\nx\r\n--b1--"), 415},
        {"a message in compact form", request("MESSAGE", "message/cpim", "x", "c"), 415},
        {"a folded multipart type", request("MESSAGE", "\r\n multipart/mixed;boundary=b1", "--b1\r\n\r\nx"), 415},
        {"a folded multipart type in compact form, upper case",
         request("INVITE", "\r\n\t multipart/mixed;\r\n boundary=b", "--b\r\n\r\nx", "C"), 415},
        {"a folded text message", request("MESSAGE", "\r\n text/plain", "hello", "content-type"), -1},
        {"a message without type", request("MESSAGE", "", "hello"), 415},
        {"an empty message of any type", request("MESSAGE", "application/x-anything", ""), -1},
        {"an offer of one audio stream", request("INVITE", "application/sdp", kOneAudio), -1},
        {"an offer of two audio streams", request("INVITE", "application/sdp", kTwoAudio), 488},
        {"a new offer of two audio streams", request("UPDATE", "Application/SDP", kTwoAudio), 488},
        {"an answer in an ACK of two audio streams", request("ACK", "application/sdp", kTwoAudio), 0},
        {"a multipart offer", request("INVITE", "multipart/mixed;boundary=b", "--b\r\n\r\nx"), 415},
        {"an offer that is no SDP", request("INVITE", "text/plain", "x"), 415},
        {"a call without offer", request("INVITE", "", ""), -1},
        {"a multipart notification", request("NOTIFY", "multipart/related;boundary=b", "--b"), 415},
        {"a presence notification", request("NOTIFY", "application/pidf+xml", "<presence/>"), -1},
        {"an answer with two audio streams", "SIP/2.0 200 OK\r\nContent-Type: application/sdp\r\n\r\n" + kTwoAudio, -1},
    };
    for (const auto &c : cases) {
        // The screen gets nothing but the raw datagram, with no source and no call state. The same
        // two-audio body gives 488 in an INVITE, 0 in an ACK and no refusal in a 200 response, so
        // the start line decides as well as the body.
        const auto refusal = SipBodyRefusal(c.datagram);
        EXPECT_EQ(refusal.fault.isEmpty(), c.code < 0) << c.name << ": " << refusal.fault.toStdString();
        if (c.code >= 0) {
            EXPECT_EQ(refusal.code, c.code) << c.name;
        }
    }
}

TEST(SipBodyScreen, TheAnswerGoesBackTheWayTheRequestCame)
{
    const std::string typing = request("MESSAGE", "application/im-iscomposing+xml", "x");
    const QByteArray answer = SipRefusalAnswer(typing, 415);
    EXPECT_TRUE(answer.startsWith("SIP/2.0 415 Unsupported Media Type\r\n")) << answer.constData();
    // Every Via, in its order, and the dialog's identifiers.
    const qsizetype top = answer.indexOf("Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKtop\r\n");
    // The request wrote this header as v; the answer must spell it out as Via and keep its
    // parameters.
    const qsizetype low = answer.indexOf("Via: SIP/2.0/UDP 127.0.0.1:5070;rport=5070;branch=z9hG4bKlow\r\n");
    // indexOf gives -1 for a missing text, so this check must stand beside the next one: with top
    // at -1, a lower Via found anywhere would pass as being in order.
    EXPECT_GE(top, 0);
    EXPECT_GT(low, top);
    EXPECT_TRUE(answer.contains("From: \"Bob\" <sip:bob@127.0.0.2>;tag=f1\r\n"));
    // The request's To has no tag, so the answer has to add one. Its value is left open here, but
    // the comparison with a second answer below means it must come out the same for the same
    // request; a fresh random tag each time would break that.
    EXPECT_TRUE(answer.contains("To: <sip:alice@127.0.0.2>;tag="));
    // The Call-ID came in as i and goes out under its long name, directly followed by the CSeq
    // with the number and method of the request.
    EXPECT_TRUE(answer.contains("Call-ID: abc@127.0.0.1\r\nCSeq: 7 MESSAGE\r\n"));
    // With a 415 the sender is told which type would be taken instead.
    EXPECT_TRUE(answer.contains("Accept: text/plain\r\n"));
    EXPECT_TRUE(answer.endsWith("Content-Length: 0\r\n\r\n"));
    // A retransmission gets the same answer.
    EXPECT_EQ(SipRefusalAnswer(typing, 415), answer);
    EXPECT_TRUE(SipRefusalAnswer(request("INVITE", "application/sdp", kTwoAudio), 488)
                    .startsWith("SIP/2.0 488 Not Acceptable Here\r\n"));
    // A request without its identifiers gets no answer.
    EXPECT_TRUE(SipRefusalAnswer("MESSAGE sip:a@h SIP/2.0\r\nContent-Type: x/y\r\n\r\nbody", 415).isEmpty());
    // The identifier is found under the compact name too.
    EXPECT_EQ(SipCallId(typing), QByteArray("abc@127.0.0.1"));
}

TEST(SipBodyScreen, HeadersAreReadUnfoldedAsTheEngineReadsThem)
{
    const struct
    {
        const char *name;
        // Carries its own line ends, because it is placed between complete header lines.
        std::string callIdLine;
    } cases[] = {
        {"on one line", "Call-ID: abc@127.0.0.1\r\n"},
        {"folded after the colon", "Call-ID:\r\n abc@127.0.0.1\r\n"},
        {"folded with a tab and blanks", "Call-ID:  \r\n\t  abc@127.0.0.1  \r\n"},
        {"in compact form, upper case", "I:\r\n abc@127.0.0.1\r\n"},
        {"in other letters", "call-id :abc@127.0.0.1\r\n"},
    };
    for (const auto &c : cases) {
        // Everything but the Call-ID line is the same in each round, so a failure points to the
        // way that line is read.
        const std::string datagram = "INVITE sip:alice@h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"
                                     "From: <sip:b@h>;tag=1\r\nTo: <sip:alice@h>\r\n" + c.callIdLine +
                                     "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
        // All five spellings must give the same bytes, with fold, tab and outer blanks gone;
        // otherwise one call could be filed under two identifiers.
        EXPECT_EQ(SipCallId(datagram), QByteArray("abc@127.0.0.1")) << c.name;
        // The line breaks on both sides of the expected text make this a match of the whole line,
        // so a leftover fold or trailing blank in the answer would fail.
        EXPECT_TRUE(SipRefusalAnswer(datagram, 486).contains("\r\nCall-ID: abc@127.0.0.1\r\n")) << c.name;
    }
}
