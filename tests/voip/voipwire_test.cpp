// The wire to the VoIP helper: what goes in comes out, in any cut of the
// stream, and a stream that breaks the bounds is given up, not followed.
#include "platform/voip/voipwire.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace korvel::voip;
using namespace korvel::voip::wire;

namespace {

// A frame's length prefix alone, little-endian, so that a case can claim any size and choose the
// bytes behind it.
QByteArray lengthOnly(quint32 length)
{
    char bytes[4];
    qToLittleEndian(length, bytes);
    // The size is given because the bytes may hold zeros and have no terminator.
    return QByteArray(bytes, 4);
}

} // namespace

TEST(VoipWire, EventsAndSettingsArriveWholeHoweverTheStreamIsCut)
{
    TVoipEvent event{TVoipEvent::Kind::InviteIncoming};
    event.session = -7;
    // Quotes, a line break and text that looks like a status line must all arrive as plain data
    // inside the one field.
    event.callerDisplayName = QStringLiteral("Zoë \"the\" caller\r\nsip: Register Success");
    event.caller = QStringLiteral("sip:zoe@127.0.0.2");
    event.hasVideo = true;
    event.lastHop = QStringLiteral("127.0.0.2:5060");
    TVoipSettings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("pässword");
    settings.localSipPort = 10001;
    settings.secure = true;
    // Both messages share one stream, so a piece can carry the end of the first and the start of
    // the second.
    const QByteArray stream = Encode(EventMessage(event)) + Encode(SettingsMessage(settings));

    // Pieces of 1 and 3 bytes split even the four-byte length prefix; the last value delivers both
    // messages in a single feed.
    for (int cut : {1, 3, 7, 64, int(stream.size())}) {
        Reader reader;
        for (qsizetype at = 0; at < stream.size(); at += cut)
            ASSERT_TRUE(reader.feed(stream.constData() + at, qMin<qsizetype>(cut, stream.size() - at)));
        Message first, second, none;
        ASSERT_TRUE(reader.takeNext(first)) << cut;
        ASSERT_TRUE(reader.takeNext(second)) << cut;
        // Two messages went in, so a third take must find nothing.
        EXPECT_FALSE(reader.takeNext(none));
        const TVoipEvent back = EventOf(first);
        EXPECT_EQ(back.kind, event.kind);
        EXPECT_EQ(back.session, -7);
        EXPECT_EQ(back.callerDisplayName, event.callerDisplayName);
        EXPECT_TRUE(back.hasVideo);
        EXPECT_EQ(back.lastHop, event.lastHop);
        const TVoipSettings s = SettingsOf(second);
        EXPECT_EQ(s.password, settings.password);
        EXPECT_EQ(s.localSipPort, 10001);
        EXPECT_TRUE(s.secure);
    }
}

TEST(VoipWire, LongTextsAreCutToTheirBoundsWithoutSplittingACharacter)
{
    Message m{Op::SendPagerMessage};
    // An é takes two bytes in UTF-8, so this text is twice the bound and half of its characters
    // fit.
    m.texts = {QStringLiteral("sip:bob@h"), QString(kMaxText, QChar(u'é'))};
    Reader reader;
    const QByteArray frame = Encode(m);
    ASSERT_TRUE(reader.feed(frame.constData(), frame.size()));
    Message back;
    ASSERT_TRUE(reader.takeNext(back));
    EXPECT_EQ(back.text(1).size(), kMaxText / 2);
    // A cut through the middle of a character would leave something other than é at the end.
    EXPECT_EQ(back.text(1).back(), QChar(u'é'));

    // An event whose every text came long from the network still fits one
    // message: the stream is not given up (and the engine not renewed).
    TVoipEvent event{TVoipEvent::Kind::RecvPagerMessage};
    event.message = QString(kMaxText, QChar(u'm'));
    event.fromDisplayName = event.from = event.to = event.signaling = event.lastHop = event.caller =
        event.callee = event.callerDisplayName = event.calleeDisplayName = event.reason = QString(kMaxText, QChar(u'x'));
    const QByteArray big = Encode(EventMessage(event));
    // kMaxMessage does not count the four bytes of the length prefix.
    EXPECT_LE(big.size(), kMaxMessage + 4);
    Reader events;
    ASSERT_TRUE(events.feed(big.constData(), big.size()));
    ASSERT_TRUE(events.takeNext(back));
    EXPECT_EQ(EventOf(back).kind, TVoipEvent::Kind::RecvPagerMessage);
    EXPECT_EQ(EventOf(back).reason.size(), kMaxText);
}

TEST(VoipWire, AStreamOutOfBoundsIsGivenUp)
{
    const Message ping{Op::Ping, 1};
    QByteArray overlong = Encode(ping);
    // Byte 9 is the count of numbers, after the four-byte length and five fixed bytes. Only the
    // count is changed; the numbers it promises are not there.
    overlong[4 + 1 + 4] = char(kMaxFields + 1);  // more numbers than allowed
    QByteArray textTooLong = Encode(Message{Op::Ping, 2, {}, {QStringLiteral("x")}});
    // With no numbers in the message, byte 9 is 0, byte 10 counts the texts and the first text's
    // own length starts at byte 11.
    qToLittleEndian(quint32(kMaxText + 1), textTooLong.data() + 4 + 1 + 4 + 1 + 1);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"a length beyond the bound", lengthOnly(kMaxMessage + 1)},
        {"a length too short for a message", lengthOnly(3) + "abc"},
        {"too many numbers", overlong},
        {"a text longer than allowed", textTooLong},
        {"bytes left over in a message", [&] {
             QByteArray b = Encode(ping);
             // The prefix is raised by the two bytes added below, so the frame is complete by its
             // length but its fields end two bytes early.
             qToLittleEndian(quint32(b.size() - 4 + 2), b.data());
             return b + "zz";
         }()},
    };
    for (const auto &c : cases) {
        Reader reader;
        EXPECT_FALSE(reader.feed(c.bytes.constData(), c.bytes.size())) << c.name;
        // The break is lasting: once a length cannot be believed, there is no telling where the
        // next message starts, so even the well-formed ping that follows is refused.
        EXPECT_TRUE(reader.broken()) << c.name;
        // Nothing after the break is read.
        const QByteArray more = Encode(ping);
        EXPECT_FALSE(reader.feed(more.constData(), more.size())) << c.name;
        Message m;
        EXPECT_FALSE(reader.takeNext(m)) << c.name;
    }
}
