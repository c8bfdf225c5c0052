// Requests whose body the engine cannot survive (see sipbodyscreen.h).
#include "platform/voip/sipbodyscreen.h"

#include "platform/voip/siprequest.h"
#include "platform/voip/siptext.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cctype>

#include <vector>

namespace korvel::voip {

namespace {

using Request = TSipMessage;

std::string_view method(const Request &r) { return r.method(); }

// The media type without parameters, e.g. "text/plain".
std::string_view mediaType(const Request &r)
{
    const TSipHeader *type = r.find("Content-Type", 'c');
    return type ? SipTrimmed(std::string_view(type->value).substr(0, type->value.find(';'))) : std::string_view();
}

int audioStreams(std::string_view sdp)
{
    int n = 0;
    for (size_t at = 0; at < sdp.size();) {
        const size_t next = sdp.find('\n', at);
        const std::string_view line = sdp.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        if (SipStartsWith(line, "m=audio"))
            ++n;
        if (next == std::string_view::npos)
            break;
        at = next + 1;
    }
    return n;
}

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())).left(80); }

QByteArray bytes(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }

} // namespace

TSipRefusal SipBodyRefusal(std::string_view datagram)
{
    const Request r = SipParse(datagram);
    const std::string_view m = method(r);
    if (m.empty() || SipTrimmed(r.body).empty())
        return {};
    const std::string_view type = mediaType(r);
    const int unsupported = SipSameText(m, "ACK") ? 0 : 415;
    if (SipStartsWith(type, "multipart/"))
        return {QStringLiteral("a body of type \"%1\"").arg(text(type)), unsupported};
    if (SipSameText(m, "MESSAGE")) {
        if (!SipSameText(type, "text/plain"))
            return {QStringLiteral("a message of type \"%1\"").arg(text(type)), unsupported};
        return {};
    }
    const bool offer = SipSameText(m, "INVITE") || SipSameText(m, "UPDATE") || SipSameText(m, "PRACK") || SipSameText(m, "ACK");
    if (!offer)
        return {};
    if (!SipSameText(type, "application/sdp"))
        return {QStringLiteral("a session description of type \"%1\"").arg(text(type)), unsupported};
    if (audioStreams(r.body) > 1)
        return {QStringLiteral("an offer of more than one audio stream"), SipSameText(m, "ACK") ? 0 : 488};
    return {};
}

namespace {

const char *phrase(int code)
{
    switch (code) {
    case 200:
        return "OK";
    case 405:
        return "Method Not Allowed";
    case 415:
        return "Unsupported Media Type";
    case 480:
        return "Temporarily Unavailable";
    case 486:
        return "Busy Here";
    case 488:
        return "Not Acceptable Here";
    default:
        return "Refused";
    }
}

} // namespace

QByteArray SipRefusalAnswer(std::string_view datagram, int code)
{
    const Request r = SipParse(datagram);
    const TSipHeader *from = r.find("From", 'f');
    const TSipHeader *to = r.find("To", 't');
    const TSipHeader *callId = r.find("Call-ID", 'i');
    const TSipHeader *cseq = r.find("CSeq", '\0');
    // Only OPTIONS is answered with success: a success would start what
    // the engine never saw.
    const bool success = code == 200 && SipSameText(method(r), "OPTIONS");
    if (method(r).empty() || !from || !to || !callId || !cseq || (code < 400 && !success))
        return {};
    QByteArray answer = "SIP/2.0 " + QByteArray::number(code) + ' ' + phrase(code) + "\r\n";
    for (const TSipHeader &h : r.headers)
        if (SipNamed(h, "Via", 'v'))
            answer += "Via: " + bytes(h.value) + "\r\n";
    answer += "From: " + bytes(from->value) + "\r\n";
    answer += "To: " + bytes(to->value);
    if (bytes(to->value).toLower().indexOf(";tag=") < 0) {
        // The same tag for a retransmission of the same request.
        const QByteArray seed = bytes(callId->value) + bytes(cseq->value);
        answer += ";tag=" + QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().left(12);
    }
    answer += "\r\nCall-ID: " + bytes(callId->value) + "\r\nCSeq: " + bytes(cseq->value) + "\r\n";
    if (code == 415)
        answer += SipSameText(method(r), "MESSAGE") ? "Accept: text/plain\r\n" : "Accept: application/sdp\r\n";
    if (code == 405 || success)
        answer += "Allow: " + QByteArray(kSipAllowedMethods) + "\r\n";
    if (success)
        answer += "Accept: application/sdp, text/plain\r\n";
    answer += "Content-Length: 0\r\n\r\n";
    return answer;
}

QByteArray SipCallId(std::string_view datagram)
{
    const Request r = SipParse(datagram);
    const TSipHeader *callId = method(r).empty() ? nullptr : r.find("Call-ID", 'i');
    return callId ? bytes(callId->value) : QByteArray();
}

QByteArray SipMethod(std::string_view datagram) { return bytes(method(SipParse(datagram))); }

} // namespace korvel::voip
