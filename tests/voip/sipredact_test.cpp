// SIP messages as the status log shows them: credentials hidden, the rest
// as it was.
#include "platform/voip/sipredact.h"

#include <gtest/gtest.h>

using korvel::voip::RedactSipMessage;

// Every row compares the entire result, so a change to line endings, header order or a
// neighbouring header fails as surely as a credential left in. In the folded row the two spaces
// that open the second line come back as one before <hidden>: the line must still begin with a
// space, or it would read as a new header.
TEST(SipRedact, CredentialHeadersLoseTheirValues)
{
    const struct
    {
        const char *name;
        const char *in;
        const char *out;
    } cases[] = {
        {"authorization",
         "REGISTER sip:x SIP/2.0\r\nVia: v\r\nAuthorization: Digest username=\"a\", response=\"abc\"\r\nTo: t\r\n\r\n",
         "REGISTER sip:x SIP/2.0\r\nVia: v\r\nAuthorization: <hidden>\r\nTo: t\r\n\r\n"},
        {"proxy, any case, folded",
         "INVITE sip:x SIP/2.0\nproxy-authorization : Digest a=1,\n  response=\"xyz\"\nCall-ID: c\n\n",
         "INVITE sip:x SIP/2.0\nproxy-authorization : <hidden>\n <hidden>\nCall-ID: c\n\n"},
        {"challenge stays", "SIP/2.0 401 Unauthorized\nWWW-Authenticate: Digest realm=\"r\"\n\n",
         "SIP/2.0 401 Unauthorized\nWWW-Authenticate: Digest realm=\"r\"\n\n"},
        {"body is the sender's text", "MESSAGE sip:x SIP/2.0\nTo: t\n\nAuthorization: my text",
         "MESSAGE sip:x SIP/2.0\nTo: t\n\nAuthorization: my text"},
        {"log line before the message",
         "channel [0x1]: message sent to [udp://1.2.3.4:5060], size: [9] bytes\nAuthorization: Digest x",
         "channel [0x1]: message sent to [udp://1.2.3.4:5060], size: [9] bytes\nAuthorization: <hidden>"},
    };
    // EXPECT lets the loop go on after a mismatch, so the row's name is what tells several
    // failures apart.
    for (const auto &c : cases)
        EXPECT_EQ(RedactSipMessage(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.name;
}
