// Messages between the telephone driver and the VoIP helper (see voipwire.h).
#include "platform/voip/voipwire.h"

#include <QtEndian>

#include <cstring>

namespace korvel::voip::wire {

namespace {

// The byte order is fixed whatever the host uses and matches the reads in BodyReader: 258 goes out
// as 02 01 00 00.
void putU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Negative numbers keep their sign as two's complement, which session numbers on the wire depend
// on.
void putI64(QByteArray &out, qint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

// At most `limit` bytes; a cut never splits a UTF-8 sequence.
QByteArray boundedUtf8(const QString &text, qsizetype limit)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limit)
        return bytes;
    // bytes[end] is the first byte to be dropped. While it is a continuation byte (binary
    // 10xxxxxx), the cut lies inside a sequence and moves back to the lead byte, so the whole
    // character goes. For 61 C3 A9 with limit 2, A9 moves end to 1, C3 stops it, and 61 is left.
    qsizetype end = limit;
    while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

// Reads the fields of one message body; false when it does not add up.
class BodyReader
{
public:
    BodyReader(const char *data, qsizetype size) : m_data(data), m_size(size) {}
    // These reads let take() claim the bytes, then decode the ones just behind m_at. The comma
    // expression yields true whatever the value is, so reading a zero is no failure. A failed read
    // leaves v and the position as they were.
    bool u8(quint8 &v) { return take(1) && (v = quint8(m_data[m_at - 1]), true); }
    bool u32(quint32 &v) { return take(4) && (v = qFromLittleEndian<quint32>(m_data + m_at - 4), true); }
    bool i64(qint64 &v) { return take(8) && (v = qFromLittleEndian<qint64>(m_data + m_at - 8), true); }
    bool text(QString &v)
    {
        quint32 length = 0;
        // The length is held against kMaxText before it is used as a size. A failure after the
        // length was read leaves the position behind it, so the caller has to give up the whole
        // body.
        if (!u32(length) || length > quint32(kMaxText) || !take(length))
            return false;
        v = QString::fromUtf8(m_data + m_at - length, qsizetype(length));
        return true;
    }
    bool atEnd() const { return m_at == m_size; }

private:
    bool take(qsizetype n)
    {
        // m_at never passes m_size, so the difference cannot be negative, and no sum with n can
        // overflow.
        if (n > m_size - m_at)
            return false;
        m_at += n;
        return true;
    }
    const char *m_data;
    qsizetype m_size;
    qsizetype m_at = 0;
};

} // namespace

// The body is the operation (1 byte), the sequence number (4), the count of numbers (1), the
// numbers (8 each), the count of texts (1), then the texts, each with a 4-byte length; parseOne
// reads the same order. Fields beyond kMaxFields are dropped from the end, since the reader takes
// a higher count for a broken stream.
QByteArray Encode(const Message &message)
{
    QByteArray body;
    body.append(char(message.op));
    putU32(body, message.seq);
    const qsizetype numbers = qMin<qsizetype>(message.numbers.size(), kMaxFields);
    const qsizetype texts = qMin<qsizetype>(message.texts.size(), kMaxFields);
    body.append(char(numbers));
    for (qsizetype i = 0; i < numbers; ++i)
        putI64(body, message.numbers[i]);
    body.append(char(texts));
    // Many long texts share what is left of the message's bound, so that
    // the reader never gives the stream up for a message it was sent.
    qsizetype room = kMaxMessage - body.size() - 4 * texts;
    // The length fields of the texts are already taken off room, so only text bytes count here.
    // With no numbers and eight ASCII texts of 131072 bytes, room starts at 1048576 - 7 - 32 =
    // 1048537: seven texts go whole and the eighth is cut to 131033 bytes.
    for (qsizetype i = 0; i < texts; ++i) {
        const QByteArray text = boundedUtf8(message.texts[i], qMin<qsizetype>(kMaxText, room));
        room -= text.size();
        putU32(body, quint32(text.size()));
        body.append(text);
    }
    QByteArray frame;
    frame.reserve(body.size() + 4);
    putU32(frame, quint32(body.size()));
    frame.append(body);
    return frame;
}

// Chunks may end anywhere, even inside a length field. After a break, messages that were completed
// before it stay queued and can still be taken.
bool Reader::feed(const char *data, qsizetype size)
{
    if (m_broken)
        return false;
    m_buffer.append(data, size);
    while (parseOne()) {
    }
    // Keep only what is still unread.
    if (m_offset > 0 && (m_offset == m_buffer.size() || m_offset > 65536)) {
        // Removing moves the unread tail to the front, so with a tail present it waits until more
        // than 65536 read bytes have piled up.
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return !m_broken;
}

// False means that more bytes are needed, with m_offset still at the length field for the next
// feed, or that the stream is broken; m_broken tells which.
bool Reader::parseOne()
{
    if (m_broken || m_buffer.size() - m_offset < 4)
        return false;
    const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + m_offset);
    // Checked before the body is awaited, so that an impossible length does not make the buffer
    // grow. The smallest body has 7 bytes: operation 1, sequence number 4 and two counts of zero.
    if (length > quint32(kMaxMessage) || length < 7) {
        m_broken = true;
        return false;
    }
    if (m_buffer.size() - m_offset - 4 < qsizetype(length))
        return false;
    BodyReader in(m_buffer.constData() + m_offset + 4, qsizetype(length));
    m_offset += 4 + qsizetype(length);
    Message message;
    quint8 op = 0, numbers = 0, texts = 0;
    bool ok = in.u8(op) && in.u32(message.seq) && in.u8(numbers) && numbers <= kMaxFields;
    for (int i = 0; ok && i < numbers; ++i) {
        qint64 value = 0;
        ok = in.i64(value);
        message.numbers.append(value);
    }
    ok = ok && in.u8(texts) && texts <= kMaxFields;
    for (int i = 0; ok && i < texts; ++i) {
        QString value;
        ok = in.text(value);
        message.texts.append(value);
    }
    // Leftover bytes break the stream just as missing ones do. A half-filled message ends here and
    // never reaches m_ready.
    if (!ok || !in.atEnd()) {
        m_broken = true;
        return false;
    }
    message.op = Op(op);
    m_ready.push_back(std::move(message));
    return true;
}

bool Reader::takeNext(Message &message)
{
    if (m_ready.empty())
        return false;
    message = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

// ---- set-up values and events -----------------------------------------------

Message SettingsMessage(const TVoipSettings &s)
{
    Message m{Op::Initialize};
    // SettingsOf reads these lists by position, so a change of order here needs the same change
    // there. A field that is absent reads as 0 or as an empty text.
    m.numbers = {s.secure, s.localSipPort, s.proxyServerPort, s.outboundServerPort, s.stunServerPort,
                 s.incomingTimeout};
    m.texts = {s.userName, s.displayName, s.authName, s.password, s.agent, s.localIp,
               s.userDomain, s.proxyServer, s.outboundServer, s.stunServer, s.caFile, s.instanceId};
    return m;
}

TVoipSettings SettingsOf(const Message &m)
{
    TVoipSettings s;
    s.secure = m.number(0) != 0;
    s.localSipPort = int(m.number(1));
    s.proxyServerPort = int(m.number(2));
    s.outboundServerPort = int(m.number(3));
    s.stunServerPort = int(m.number(4));
    s.incomingTimeout = int(m.number(5));
    s.userName = m.text(0);
    s.displayName = m.text(1);
    s.authName = m.text(2);
    s.password = m.text(3);
    s.agent = m.text(4);
    s.localIp = m.text(5);
    s.userDomain = m.text(6);
    s.proxyServer = m.text(7);
    s.outboundServer = m.text(8);
    s.stunServer = m.text(9);
    s.caFile = m.text(10);
    s.instanceId = m.text(11);
    return s;
}

Message EventMessage(const TVoipEvent &e)
{
    Message m{Op::Event};
    m.numbers = {qint64(e.kind), e.session, e.code, e.hasVideo, e.hasEarlyMedia, e.tone};
    // EventOf relies on this order. It also decides what is shortened when the texts together pass
    // the message bound, because Encode serves the earlier ones first.
    m.texts = {e.reason, e.callerDisplayName, e.caller, e.calleeDisplayName, e.callee, e.audioCodecName,
               e.videoCodecName, e.fromDisplayName, e.from, e.to, e.message, e.signaling, e.lastHop};
    return m;
}

TVoipEvent EventOf(const Message &m)
{
    TVoipEvent e;
    e.kind = TVoipEvent::Kind(m.number(0));
    e.session = int(m.number(1));
    e.code = int(m.number(2));
    e.hasVideo = m.number(3) != 0;
    e.hasEarlyMedia = m.number(4) != 0;
    e.tone = int(m.number(5));
    e.reason = m.text(0);
    e.callerDisplayName = m.text(1);
    e.caller = m.text(2);
    e.calleeDisplayName = m.text(3);
    e.callee = m.text(4);
    e.audioCodecName = m.text(5);
    e.videoCodecName = m.text(6);
    e.fromDisplayName = m.text(7);
    e.from = m.text(8);
    e.to = m.text(9);
    e.message = m.text(10);
    e.signaling = m.text(11);
    e.lastHop = m.text(12);
    return e;
}

} // namespace korvel::voip::wire
