// The guard in front of the engine's SIP socket (see sipguard.h).
#include "platform/voip/sipguard.h"

#include "platform/voip/sipbodyscreen.h"
#include "platform/voip/siptext.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvel::voip {

namespace {

// RFC 3261's separators and white space end a word.
bool isSeparator(char c)
{
    // strchr also matches the zero that ends its string, so without the second test a zero byte
    // would count as a separator. As it is, it counts as part of a word.
    return std::strchr("()<>@,;:\\\"/[]?={} \t\r\n", c) != nullptr && c != '\0';
}

// The length of a display name, without the quotes around it.
int displayNameLength(std::string_view name)
{
    name = SipTrimmed(name);
    // Only a name with a quote at both ends loses two characters: Ann in quotes counts 3, a lone
    // quote counts 1.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        return int(name.size()) - 2;
    return int(name.size());
}

// The words outside quoted strings, the display names of the addresses in
// a header's value (each "<" outside quotes ends one), and the work the
// engine will have with the line, added to `work`.
QString lineFault(std::string_view line, bool startLine, qint64 &work)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // The limit is on the whole logical line, so folded parts count together, with the line breaks
    // between them but not the last one.
    if (int(line.size()) > TSipLimits::kHeaderLine)
        return QStringLiteral("a header of %1 bytes").arg(line.size());
    size_t valueStart = 0;
    if (!startLine) {
        const size_t colon = line.find(':');
        // A header without a colon has no value: its words are still measured, but quotes and
        // addresses in it are passed over. The start line is read as a value from its first
        // character.
        valueStart = colon == std::string_view::npos ? line.size() : colon + 1;
    }
    bool quoted = false;
    int angle = 0;
    qint64 word = 0;
    size_t piece = valueStart;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            work += 16;
            // The character after a backslash is skipped, so an escaped quote does not end the
            // quoted text; the pair costs 16 once.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (!isSeparator(c)) {
            if (++word > TSipLimits::kWord)
                return QStringLiteral("a word of more than %1 characters").arg(TSipLimits::kWord);
            continue;
        }
        // A word is paid for when a separator ends it: 10 letters cost 100, 256 letters cost
        // 65,536. Three words of 256 letters use up kWork exactly, and any further cost goes over
        // it.
        work += word * word;
        word = 0;
        if (i < valueStart)
            continue;
        if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            work += 256;
            // Only an outermost opening bracket ends a display name, and the name is measured from
            // the last comma outside brackets. A comma inside an address therefore does not start
            // a new name.
            if (angle++ == 0 && displayNameLength(line.substr(piece, i - piece)) > TSipLimits::kDisplayName)
                return QStringLiteral("a display name of more than %1 characters").arg(TSipLimits::kDisplayName);
        } else if (c == '>') {
            angle = std::max(0, angle - 1);
        } else if (c == ',' && angle == 0) {
            piece = i + 1;
        }
    }
    // The last word has no separator after it, so its cost is added here.
    work += word * word;
    return {};
}

} // namespace

QString SipDatagramFault(std::string_view datagram)
{
    // The bare form of the empty line counts only when the CRLF form is nowhere in the datagram;
    // with neither, the whole datagram is taken as headers. SipParse splits at the same place, so
    // both see the same header section.
    size_t end = datagram.find("\r\n\r\n");
    if (end == std::string_view::npos)
        end = datagram.find("\n\n");
    const std::string_view head = datagram.substr(0, end);
    if (int(head.size()) > TSipLimits::kHeaderSection)
        return QStringLiteral("a header section of %1 bytes").arg(head.size());
    // Logical lines: a line that begins with blank space continues the last.
    qint64 work = 0;
    bool startLine = true;
    size_t from = 0;
    while (from < head.size()) {
        const size_t to = SipLogicalLineEnd(head, from);
        // The cost adds up over the lines, so many headers that would each pass alone can be
        // refused together.
        if (QString fault = lineFault(head.substr(from, to - from), startLine, work); !fault.isEmpty())
            return fault;
        if (work > TSipLimits::kWork)
            return QStringLiteral("headers too costly to read");
        startLine = false;
        from = to;
    }
    return {};
}

// ---- the socket -------------------------------------------------------------

namespace {

// Gives -1 for a socket that is neither IPv4 nor IPv6. screen goes no further without a port above
// 0, so -1 cannot match m_port.
int portOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// getsockopt fails on a descriptor that is not a socket, so findSocket can put this question to
// files and pipes too.
bool isUdp(int fd)
{
    int protocol = 0;
    socklen_t length = sizeof protocol;
    return ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_UDP;
}

// The registrar list, the rate allowances and the call sources all compare this text, so a
// configured registrar matches only when written in the same form, port included.
QString senderText(const sockaddr_storage &address)
{
    QHostAddress host(reinterpret_cast<const sockaddr *>(&address));
    const int port = address.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port)
                     : address.ss_family == AF_INET6
                         ? ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port)
                         : 0;
    return host.toString() + QLatin1Char(':') + QString::number(port);
}

} // namespace

// Clearing m_lastSearch lets the next screen look for the new port's socket at once, without the
// pause of a second between searches.
void TSipSocketGuard::setPort(int port)
{
    m_port = port;
    m_fd = -1;
    m_lastSearch = 0;
}

// A closed descriptor's number may be given to another file, so the remembered one is used only
// while its protocol and port still match.
bool TSipSocketGuard::socketStillOurs() const
{
    return m_fd >= 0 && isUdp(m_fd) && portOf(m_fd) == m_port;
}

void TSipSocketGuard::findSocket()
{
    m_fd = -1;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Passes over the entries "." and "..", which are not numbers, and the descriptor that
        // this walk itself holds open.
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir))
            continue;
        if (isUdp(int(fd)) && portOf(int(fd)) == m_port) {
            m_fd = int(fd);
            break;
        }
    }
    ::closedir(dir);
}

// Each waiting datagram is peeked at, judged and only then removed, so an acceptable one stays in
// the queue for the engine. The time is checked after a removal, so even a budget of 0 deals with
// one datagram. headAccepted speaks of the latest call only.
int TSipSocketGuard::screen(int budgetMs)
{
    m_headAccepted = true;
    if (m_port <= 0)
        return 0;
    if (!socketStillOurs()) {
        // The engine may make its socket anew; a search costs a walk over
        // the process's files, so at most one a second.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - m_lastSearch < 1000 && m_lastSearch != 0)
            return 0;
        m_lastSearch = now;
        findSocket();
        if (m_fd < 0)
            return 0;
    }
    // Larger than the biggest UDP payload, so a peeked datagram is never cut short.
    static thread_local std::vector<char> buffer(65536);
    QElapsedTimer clock;
    clock.start();
    int dropped = 0;
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0)
            break;
        const std::string_view datagram(buffer.data(), size_t(n));
        const QString sender = senderText(from);
        const TSipRefusal refused = refusal(datagram, sender);
        if (refused.fault.isEmpty())
            break;
        // The answer leaves through the engine's own socket, so the sender sees it come from the
        // SIP port. A refusal with code 0 is dropped in silence.
        if (const QByteArray answer = refused.code ? SipRefusalAnswer(datagram, refused.code) : QByteArray();
            !answer.isEmpty())
            ::sendto(m_fd, answer.constData(), size_t(answer.size()), MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr *>(&from), fromLength);
        // One byte is enough: a read from a datagram socket takes the whole datagram off the queue
        // and discards what does not fit.
        char discard;
        ::recv(m_fd, &discard, 1, MSG_DONTWAIT);
        // A refusal not worth a report is still taken off the queue, but is neither counted nor
        // kept as the last fault.
        if (refused.report) {
            m_lastFault = refused.fault;
            m_lastSender = sender;
            ++dropped;
        }
        // Out of time with more waiting: the head is not known to be good.
        if (clock.elapsed() >= budgetMs) {
            m_headAccepted = false;
            break;
        }
    }
    return dropped;
}

// The first fault found decides. The size limits come before SipParse, so that only a header
// section within them is parsed; rate, admission and body follow.
TSipRefusal TSipSocketGuard::refusal(std::string_view datagram, const QString &sender)
{
    if (QString fault = SipDatagramFault(datagram); !fault.isEmpty())
        return {fault, 0};
    const TSipMessage message = SipParse(datagram);
    // Who accepts our registration is the registrar, unless its address
    // was given.
    if (message.isResponse() && m_configuredRegistrar.empty()) {
        const TSipHeader *cseq = message.find("CSeq", '\0');
        const size_t space = cseq ? cseq->value.find(' ') : std::string::npos;
        if (space != std::string::npos && SipStartsWith(message.startLine, "SIP/2.0 2")
            && SipSameText(SipTrimmed(std::string_view(cseq->value).substr(space + 1)), "REGISTER"))
            noteRegistrar(sender);
    }
    const bool registrar =
        std::find(m_state.registrar.cbegin(), m_state.registrar.cend(), sender) != m_state.registrar.cend();
    // A sender in the registrar list never reaches overRate, so its messages use up no allowance.
    if (!registrar && overRate(sender))
        return {QStringLiteral("more than %1 messages a second").arg(kSourceRate), 0};
    if (TSipRefusal refused = SipAdmissionRefusal(message, sender, m_state); !refused.fault.isEmpty())
        return refused;
    if (message.isResponse())
        return {};
    if (TSipRefusal refused = SipBodyRefusal(datagram); !refused.fault.isEmpty())
        return refused;
    // Only an INVITE that passed the checks above gets here, so a refused one neither records nor
    // clears a call's source.
    if (SipSameText(message.method(), "INVITE"))
        if (const TSipHeader *callId = message.find("Call-ID", 'i'))
            noteSource(QByteArray(callId->value.data(), qsizetype(callId->value.size())), sender);
    return {};
}

// A sender's allowance starts at 60, loses 1 for each message let through and regains 20 a second:
// after 60 at once, the next must wait 50 ms. Three seconds of silence refill it, so forgetting an
// older entry changes nothing, as a new one starts full too.
bool TSipSocketGuard::overRate(const QString &sender)
{
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    auto it = m_allowances.find(sender);
    if (it == m_allowances.end()) {
        // Addresses not heard from for a while are forgotten first; many at
        // once are a flood from ever new addresses, each of them at rest.
        if (m_allowances.size() >= 512)
            std::erase_if(m_allowances, [&](const auto &a) { return now - a.second.at > 3000; });
        if (m_allowances.size() >= 512)
            return false;
        it = m_allowances.emplace(sender, Allowance{double(kSourceBurst), now}).first;
    }
    Allowance &a = it->second;
    a.tokens = std::min(double(kSourceBurst), a.tokens + double(now - a.at) * kSourceRate / 1000.0);
    // Moved on even when the message is refused: the fraction earned so far is already in tokens,
    // and the same time must not count twice.
    a.at = now;
    if (a.tokens < 1.0)
        return true;
    a.tokens -= 1.0;
    return false;
}

void TSipSocketGuard::setCalls(int calls, std::vector<QByteArray> callIds)
{
    m_state.calls = calls;
    m_state.callIds = std::move(callIds);
}

void TSipSocketGuard::setRegistrar(std::vector<QString> addresses)
{
    // Copied before the next line moves the list away. Addresses learnt earlier are lost with the
    // old list.
    m_configuredRegistrar = addresses;
    m_state.registrar = std::move(addresses);
}

// Configured addresses stand first and learnt ones follow in order of arrival. With none
// configured, a fifth learnt address pushes out the oldest.
void TSipSocketGuard::noteRegistrar(const QString &source)
{
    std::vector<QString> &known = m_state.registrar;
    if (std::find(known.cbegin(), known.cend(), source) != known.cend())
        return;
    // A few learnt addresses at most, besides the configured ones.
    if (known.size() >= m_configuredRegistrar.size() + 4)
        known.erase(known.begin() + qsizetype(m_configuredRegistrar.size()));
    known.push_back(source);
}

void TSipSocketGuard::noteSource(const QByteArray &callId, const QString &source)
{
    if (callId.isEmpty())
        return;
    // A retransmission comes from where the first one came from; an INVITE
    // of the same Call-ID from elsewhere leaves the call's source unknown.
    for (auto &[id, where] : m_callSources)
        if (id == callId) {
            // A cleared source stays cleared, since the sender's text holds at least a colon and
            // so never equals the empty one.
            if (where != source)
                where.clear();
            return;
        }
    m_callSources.emplace_back(callId, source);
    // Beyond 64 calls the one first seen longest ago goes; a retransmission does not move its
    // entry back.
    while (m_callSources.size() > 64)
        m_callSources.pop_front();
}

QString TSipSocketGuard::sourceOfCall(const QByteArray &callId) const
{
    for (const auto &[id, where] : m_callSources)
        if (id == callId)
            return where;
    return {};
}

} // namespace korvel::voip
