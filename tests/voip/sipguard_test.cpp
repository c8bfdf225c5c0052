// The guard in front of the engine's SIP socket: what it lets through and
// what it keeps from the engine.
#include "platform/voip/sipguard.h"

#include <gtest/gtest.h>

#include <string>

using korvel::voip::SipDatagramFault;
using korvel::voip::TSipLimits;

namespace {

std::string invite(const std::string &from, const std::string &extra = {})
{
    const std::string sdp = "v=0\r\no=a 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 7078 RTP/AVP 0\r\n";
    return "INVITE sip:alice@127.0.0.1:5062 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bK-524287-1;rport\r\n"
           "From: " + from + ";tag=8e1c\r\nTo: <sip:alice@127.0.0.2>\r\n"
           "Call-ID: 1b2c3d@127.0.0.2\r\nCSeq: 20 INVITE\r\nContact: <sip:bob@127.0.0.1:5070;transport=udp>"
           ";+sip.instance=\"<urn:uuid:0b0e53bd-3a4b-4b8e-9f63-40b1a9d4e5f1>\"\r\n"
           "Authorization: Digest username=\"bob\", realm=\"127.0.0.2\", nonce=\"" + std::string(400, 'n') +
           "\", uri=\"sip:alice@127.0.0.2\", response=\"0123456789abcdef0123456789abcdef\"\r\n" + extra +
           "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

std::string letters(int n) { return std::string(size_t(n), 'A'); }

// A text of short words, `n` bytes long.
std::string words(int n)
{
    std::string s;
    while (int(s.size()) < n)
        s += "word ";
    return s.substr(0, size_t(n));
}

} // namespace

TEST(SipGuard, LetsOrdinaryMessagesAndLongTextsThroughAndRefusesWhatTheEngineCannotTake)
{
    const struct
    {
        const char *name;
        std::string datagram;
        bool refused;
    } cases[] = {
        {"an ordinary call", invite("\"Bob\" <sip:bob@127.0.0.2>"), false},
        {"a display name of 1,000 letters", invite("\"" + letters(1000) + "\" <sip:bob@127.0.0.2>"), false},
        {"a display name of short words", invite("\"" + words(998) + "\" <sip:b@h>"), false},
        {"a display name of 1,100 letters", invite("\"" + letters(1100) + "\" <sip:bob@127.0.0.2>"), true},
        {"a display name of 9,000 letters", invite("\"" + letters(9000) + "\" <sip:bob@127.0.0.2>"), true},
        {"an unquoted display name", invite(letters(1100) + " <sip:bob@127.0.0.2>"), true},
        {"an unquoted display name of words in another header",
         invite("<sip:bob@h>", "P-Asserted-Identity: " + words(1100) + " <sip:a@h>\r\n"), true},
        {"the second address of a list",
         invite("<sip:bob@h>", "Route: <sip:p@h;lr>, \"" + letters(1100) + "\" <sip:q@h;lr>\r\n"), true},
        {"a user name of 256 letters", invite("<sip:" + letters(TSipLimits::kWord) + "@127.0.0.2>"), false},
        {"a user name of 257 letters", invite("<sip:" + letters(TSipLimits::kWord + 1) + "@127.0.0.2>"), true},
        {"a host of 9,000 letters", invite("<sip:bob@" + letters(9000) + ".com>"), true},
        {"a long word in the request line",
         "OPTIONS sip:" + letters(600) + "@h SIP/2.0\r\nVia: SIP/2.0/UDP h\r\n\r\n", true},
        {"a long quoted parameter", invite("<sip:bob@h>;x=\"" + letters(1500) + "\""), false},
        {"a header of 2,048 bytes", invite("<sip:bob@h>", "Subject: " + words(TSipLimits::kHeaderLine - 9) + "\r\n"),
         false},
        {"a header of 2,049 bytes", invite("<sip:bob@h>", "Subject: " + words(TSipLimits::kHeaderLine - 8) + "\r\n"),
         true},
        {"a folded header counts whole", invite("<sip:bob@h>", "Subject: " + words(1500) + "\r\n " + words(1000) + "\r\n"),
         true},
        {"many headers beyond the section's limit",
         invite("<sip:bob@h>", [] {
             std::string s;
             for (int i = 0; i < 200; ++i)
                 s += "X-Pad-" + std::to_string(i) + ": " + words(100) + "\r\n";
             return s;
         }()),
         true},
        {"two long words", invite("<sip:" + letters(250) + "@h>", "Record-Route: <sip:" + letters(250) + "@p;lr>\r\n"),
         false},
        {"four long words, more than the engine reads in time", invite("<sip:" + letters(250) + "@h>", [] {
             std::string s;
             for (int i = 0; i < 3; ++i)
                 s += "Record-Route: <sip:" + letters(250) + "@p;lr>\r\n";
             return s;
         }()),
         true},
        {"hundreds of addresses", invite("<sip:bob@h>", [] {
             std::string s;
             for (int line = 0; line < 8; ++line) {
                 s += "Record-Route: <sip:p1@h;lr>";
                 for (int i = 0; i < 99; ++i)
                     s += ",<sip:p@h;lr>";
                 s += "\r\n";
             }
             return s;
         }()),
         true},
        {"a long body", invite("<sip:bob@h>").append(9000, 'b'), false},
        {"no empty line", "INVITE sip:a@h SIP/2.0\r\nFrom: \"" + letters(1100) + "\" <sip:b@h>", true},
        {"nothing", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!SipDatagramFault(c.datagram).isEmpty(), c.refused)
            << c.name << ": " << SipDatagramFault(c.datagram).toStdString();
}
