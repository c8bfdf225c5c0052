// Requests whose body the engine cannot survive (see sipbodyscreen.h).
#include "platform/voip/sipbodyscreen.h"

#include "platform/voip/siptext.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cctype>

#include <vector>

namespace korvel::voip {

namespace {

struct Header
{
    std::string_view name;
    std::string_view value;  // without the blanks around it
};

struct Request
{
    std::string_view startLine;
    std::vector<Header> headers;
    std::string_view body;
};

bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && sameText(text.substr(0, prefix.size()), prefix);
}

// A header's full name or its compact form.
bool named(const Header &h, std::string_view full, char compact)
{
    return sameText(h.name, full) || (h.name.size() == 1 && std::tolower(static_cast<unsigned char>(h.name[0])) == compact);
}

Request parse(std::string_view datagram)
{
    Request r;
    size_t end = datagram.find("\r\n\r\n");
    size_t bodyStart = end == std::string_view::npos ? datagram.size() : end + 4;
    if (end == std::string_view::npos) {
        end = datagram.find("\n\n");
        bodyStart = end == std::string_view::npos ? datagram.size() : end + 2;
    }
    const std::string_view head = datagram.substr(0, end);
    r.body = datagram.substr(std::min(bodyStart, datagram.size()));
    size_t from = 0;
    bool first = true;
    while (from < head.size()) {
        const size_t to = SipLogicalLineEnd(head, from);
        const std::string_view line = head.substr(from, to - from);
        from = to;
        if (first) {
            r.startLine = SipTrimmed(line);
            first = false;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            r.headers.push_back({SipTrimmed(line.substr(0, colon)), SipTrimmed(line.substr(colon + 1))});
    }
    return r;
}

const Header *find(const Request &r, std::string_view full, char compact)
{
    for (const Header &h : r.headers)
        if (named(h, full, compact))
            return &h;
    return nullptr;
}

std::string_view method(const Request &r)
{
    if (startsWith(r.startLine, "SIP/"))
        return {};
    return r.startLine.substr(0, r.startLine.find(' '));
}

// The media type without parameters, e.g. "text/plain".
std::string_view mediaType(const Request &r)
{
    const Header *type = find(r, "Content-Type", 'c');
    return type ? SipTrimmed(type->value.substr(0, type->value.find(';'))) : std::string_view();
}

int audioStreams(std::string_view sdp)
{
    int n = 0;
    for (size_t at = 0; at < sdp.size();) {
        const size_t next = sdp.find('\n', at);
        const std::string_view line = sdp.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        if (startsWith(line, "m=audio"))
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
    const Request r = parse(datagram);
    const std::string_view m = method(r);
    if (m.empty() || SipTrimmed(r.body).empty())
        return {};
    const std::string_view type = mediaType(r);
    const int unsupported = sameText(m, "ACK") ? 0 : 415;
    if (startsWith(type, "multipart/"))
        return {QStringLiteral("a body of type \"%1\"").arg(text(type)), unsupported};
    if (sameText(m, "MESSAGE")) {
        if (!sameText(type, "text/plain"))
            return {QStringLiteral("a message of type \"%1\"").arg(text(type)), unsupported};
        return {};
    }
    const bool offer = sameText(m, "INVITE") || sameText(m, "UPDATE") || sameText(m, "PRACK") || sameText(m, "ACK");
    if (!offer)
        return {};
    if (!sameText(type, "application/sdp"))
        return {QStringLiteral("a session description of type \"%1\"").arg(text(type)), unsupported};
    if (audioStreams(r.body) > 1)
        return {QStringLiteral("an offer of more than one audio stream"), sameText(m, "ACK") ? 0 : 488};
    return {};
}

QByteArray SipRefusalAnswer(std::string_view datagram, int code)
{
    const Request r = parse(datagram);
    const Header *from = find(r, "From", 'f');
    const Header *to = find(r, "To", 't');
    const Header *callId = find(r, "Call-ID", 'i');
    const Header *cseq = find(r, "CSeq", '\0');
    if (method(r).empty() || !from || !to || !callId || !cseq || code < 400)
        return {};
    const char *phrase = code == 415 ? "Unsupported Media Type" : code == 488 ? "Not Acceptable Here" : "Refused";
    QByteArray answer = "SIP/2.0 " + QByteArray::number(code) + ' ' + phrase + "\r\n";
    for (const Header &h : r.headers)
        if (named(h, "Via", 'v'))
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
        answer += sameText(method(r), "MESSAGE") ? "Accept: text/plain\r\n" : "Accept: application/sdp\r\n";
    answer += "Content-Length: 0\r\n\r\n";
    return answer;
}

QByteArray SipCallId(std::string_view datagram)
{
    const Request r = parse(datagram);
    const Header *callId = method(r).empty() ? nullptr : find(r, "Call-ID", 'i');
    return callId ? bytes(callId->value) : QByteArray();
}

QByteArray SipMethod(std::string_view datagram) { return bytes(method(parse(datagram))); }

} // namespace korvel::voip
