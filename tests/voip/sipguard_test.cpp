// The guard in front of the engine's SIP socket: what it lets through and
// what it keeps from the engine.
#include "platform/voip/sipguard.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

using korvel::voip::SipDatagramFault;
using korvel::voip::TSipLimits;
using korvel::voip::TSipSocketGuard;

namespace {

// Builds a complete call with an SDP offer. The text in from is followed directly by the tag
// parameter, so it must end where a parameter may begin. The text in extra goes between two
// headers and must consist of whole lines with their line ends. The nonce alone has 400
// characters, more than a user name may have, so the ordinary call also shows that a long quoted
// value passes.
std::string invite(const std::string &from, const std::string &extra = {})
{
    // Put together first because the Content-Length needs its size.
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

// One unbroken run, in contrast to the blank-separated text below; the cases use both to tell a
// limit on single words from a limit on whole lengths.
std::string letters(int n) { return std::string(size_t(n), 'A'); }

// A text of short words, `n` bytes long.
std::string words(int n)
{
    // Adds whole words until the length is reached and cuts the surplus: for 7 bytes it collects
    // "word word " and keeps "word wo".
    std::string s;
    while (int(s.size()) < n)
        s += "word ";
    return s.substr(0, size_t(n));
}

} // namespace

// Checks the judgement on single datagrams, without a socket. Several cases stand in pairs on both
// sides of a limit. "Subject: " takes 9 bytes, so a text of kHeaderLine - 9 bytes fills the header
// line exactly and passes, while one byte more is refused; the line end isn't counted. In the
// folded case 1,500 and 1,000 bytes would each fit alone, but together they exceed the limit.
TEST(SipGuard, LetsOrdinaryMessagesAndLongTextsThroughAndRefusesWhatTheEngineCannotTake)
{
    const struct
    {
        const char *name;
        std::string datagram;
        // True when a fault text is expected; an empty text means the datagram may pass.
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
             // Each line has little more than 110 bytes, far below the limit for one header, but
             // 200 of them come to over 22,000 bytes, so only their sum can be the reason for the
             // refusal.
             std::string s;
             for (int i = 0; i < 200; ++i)
                 s += "X-Pad-" + std::to_string(i) + ": " + words(100) + "\r\n";
             return s;
         }()),
         true},
        {"two long words", invite("<sip:" + letters(250) + "@h>", "Record-Route: <sip:" + letters(250) + "@p;lr>\r\n"),
         false},
        {"four long words, more than the engine reads in time", invite("<sip:" + letters(250) + "@h>", [] {
             // With the one in the From header these make four words of 250 letters. Each is
             // within the limit of 256 for a single word, and the case before shows that two of
             // them pass, so it is their number that counts.
             std::string s;
             for (int i = 0; i < 3; ++i)
                 s += "Record-Route: <sip:" + letters(250) + "@p;lr>\r\n";
             return s;
         }()),
         true},
        {"hundreds of addresses", invite("<sip:bob@h>", [] {
             // Eight lines of 100 addresses make 800. A line is 27 + 99 * 13 = 1,314 bytes long,
             // within the limit for one header, so the line length isn't what refuses it.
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
    // The last cases mark the edges: 9,000 bytes after the headers do no harm, headers that never
    // end are still judged, and an empty datagram has no fault.
    for (const auto &c : cases)
        EXPECT_EQ(!SipDatagramFault(c.datagram).isEmpty(), c.refused)
            << c.name << ": " << SipDatagramFault(c.datagram).toStdString();
}

namespace {

// A UDP socket on loopback: the engine's, or a peer's.
struct Udp
{
    // Member initialisers run before this body, so the socket is already open when it is bound.
    Udp()
    {
        // The port stays 0, so the system picks a free one and getsockname then reads it back.
        // Fixed ports could collide with other programs on the machine.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Udp() { ::close(fd); }
    // The same form in which the guard reports a sender, so that the two can be compared directly.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    void sendTo(const Udp &to, const std::string &datagram) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port is kept in host order and turned into network order only here.
        a.sin_port = htons(quint16(to.port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    // The datagrams waiting, taken off.
    std::vector<std::string> take() const
    {
        // Reads until the queue is empty; MSG_DONTWAIT makes recv return -1 then instead of
        // blocking the test. The buffer is larger than any UDP payload, so no datagram is cut
        // short.
        std::vector<std::string> all;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            all.emplace_back(buffer, size_t(n));
        return all;
    }

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int port = 0;
};

std::string plainInvite(const std::string &callIdLine)
{
    return "INVITE sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.2:5060;received=127.0.0.2;rport=5060;"
           "branch=z9hG4bK1\r\nFrom: <sip:bob@h>;tag=1\r\nTo: <sip:alice@h>\r\n" + callIdLine +
           "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
}

// Screens until nothing more is refused; what then waits is what the engine
// would read.
void screenAll(TSipSocketGuard &guard)
{
    // Depends on screen returning the number of refusals, with 0 as the end. The cap of 200 rounds
    // keeps a guard that goes on refusing from hanging the test.
    for (int i = 0; i < 200 && guard.screen(1000) > 0; ++i) {
    }
}

} // namespace

TEST(SipSocketGuard, KnowsWhereACallCameFromAsTheSocketSawIt)
{
    // A plain socket in the engine's place: the test itself reads from it, so it sees exactly what
    // would have got through.
    Udp engine;
    Udp caller;
    Udp other;
    TSipSocketGuard guard;
    // The guard is told only the port and never handed the descriptor.
    guard.setPort(engine.port);

    // Folded: recorded under the Call-ID as the engine reads it.
    caller.sendTo(engine, plainInvite("Call-ID:\r\n  one@h\r\n"));
    // Screening has to come before the datagram is taken off, since the guard looks at what is
    // waiting on the engine's socket.
    guard.screen();
    EXPECT_EQ(guard.sourceOfCall("one@h"), caller.address());
    // Empties the queue, so the next screening meets only the next datagram.
    engine.take();

    // The same Call-ID from another address: the source is no longer known.
    caller.sendTo(engine, plainInvite("i: two@h\r\n"));
    guard.screen();
    engine.take();
    // Header name in other letters, same identifier: the guard must see it as the call already
    // recorded from the first caller.
    other.sendTo(engine, plainInvite("call-id: two@h\r\n"));
    guard.screen();
    engine.take();
    // A call with two sources gives the same empty result as one never seen, so neither address
    // can be taken for the caller's.
    EXPECT_EQ(guard.sourceOfCall("two@h"), QString());
    EXPECT_EQ(guard.sourceOfCall("never@h"), QString());
}

TEST(SipSocketGuard, AnswersForTheEngineAndHoldsBackOneAddressesFlood)
{
    Udp engine;
    Udp registrar;
    Udp stranger;
    Udp peer;
    TSipSocketGuard guard;
    guard.setPort(engine.port);
    guard.setRegistrar({registrar.address()});
    // The number goes into the branch and the Call-ID, so no request looks like a retransmission
    // of another.
    const auto request = [](const std::string &method, int n) {
        return method + " sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK" + std::to_string(n) +
               "\r\nFrom: <sip:x@h>;tag=1\r\nTo: <sip:alice@h>\r\nCall-ID: c" + std::to_string(n) +
               "@h\r\nCSeq: 1 " + method + "\r\nContent-Length: 0\r\n\r\n";
    };

    // OPTIONS and SUBSCRIBE never reach the engine; each is answered.
    stranger.sendTo(engine, request("OPTIONS", 1));
    stranger.sendTo(engine, request("SUBSCRIBE", 2));
    EXPECT_EQ(guard.screen(), 1);  // OPTIONS is no refusal worth a report
    // Refused datagrams are taken off the engine's socket, not merely reported.
    EXPECT_TRUE(engine.take().empty());
    const std::vector<std::string> answers = stranger.take();
    // An assertion that stops the test, because the next lines index both answers.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].substr(0, 15), "SIP/2.0 200 OK\r");
    EXPECT_EQ(answers[1].substr(0, 12), "SIP/2.0 405 ");

    // More than a burst from one address: the rest is dropped unanswered,
    // while another address and the registrar are still heard.
    int n = 10;
    // The two requests above have already used up part of this sender's allowance, so kSourceBurst
    // - 2 of these pass and 22 are too many, not 20.
    for (int i = 0; i < TSipSocketGuard::kSourceBurst + 20; ++i)
        stranger.sendTo(engine, request("MESSAGE", ++n));
    // Queued behind the flood, these show that the limit is kept per address and that the excess
    // doesn't block what follows it.
    for (int i = 0; i < 3; ++i) {
        peer.sendTo(engine, request("MESSAGE", ++n));
        registrar.sendTo(engine, request("MESSAGE", ++n));
    }
    // As many again from the registrar, and all of them must arrive: the burst limit doesn't apply
    // to its address.
    for (int i = 0; i < TSipSocketGuard::kSourceBurst + 20; ++i)
        registrar.sendTo(engine, request("MESSAGE", ++n));
    int read = 0;
    // Plays the engine: screen, then read a single datagram, until recv finds the queue empty. The
    // cap on the rounds ends the loop even if that never happens.
    for (int i = 0; i < 1000; ++i) {
        screenAll(guard);
        char buffer[65536];
        if (::recv(engine.fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
            break;
        ++read;
    }
    // The stranger's first burst less the two requests above, the other
    // address's and all of the registrar's; generous to a slow machine, on
    // which the stranger's allowance grows by 20 a second while this runs.
    const int heard = (TSipSocketGuard::kSourceBurst - 2) + 3 + 3 + (TSipSocketGuard::kSourceBurst + 20);
    // The sum is twice kSourceBurst plus 24, out of twice kSourceBurst plus 46 sent; the
    // difference is the stranger's 22 surplus messages.
    EXPECT_GE(read, heard);
    EXPECT_LT(read, heard + TSipSocketGuard::kSourceBurst);
    EXPECT_TRUE(guard.lastFault().startsWith(QStringLiteral("more than"))) << guard.lastFault().toStdString();
    // The registrar sent last, but since nothing of its was refused, the last report still names
    // the stranger.
    EXPECT_EQ(guard.lastSender(), stranger.address());

    // During a call a stranger's call is busy, the registrar's reaches the engine.
    guard.setCalls(1, {"call@bob"});
    // Sent from the peer because the stranger has spent its allowance, and its call could be
    // dropped without the answer expected here.
    peer.sendTo(engine, request("INVITE", ++n));
    screenAll(guard);
    EXPECT_TRUE(engine.take().empty());
    // Exactly one answer also shows that the peer's three messages before the call were let
    // through without one.
    ASSERT_EQ(peer.take().size(), 1u);
    registrar.sendTo(engine, request("INVITE", ++n));
    screenAll(guard);
    EXPECT_EQ(engine.take().size(), 1u);
}
