/*
 * Sends one echo request to a host and reports 1 for a reply or 0 for none. It tries an ICMP
 * socket first and, unless the method forbids it, runs the system's ping program when no socket
 * can be opened. Both ways poll the cancel test in short slices, so a caller can stop the wait
 * early. The reply address and round trip are set only on success; after a 0 they keep their
 * earlier values.
 */
#include "core/common/ping.h"

#include "core/common/fdio.h"
#include "core/common/hostlookup.h"
#include "core/common/tick.h"

#include <QProcess>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace korvel {

namespace {

constexpr int kSlice = 100;  // ms between checks of the cancel test
constexpr int kPayload = 32;

quint16 checksum(const unsigned char *data, size_t length)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += quint32(data[i] << 8 | data[i + 1]);
    if (length & 1)
        sum += quint32(data[length - 1] << 8);
    // Folding the carries can itself carry, hence the loop: 0x2FFFF becomes 0x10001, then 0x0002.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

bool cancelledNow(const std::function<bool()> &cancelled) { return cancelled && cancelled(); }

} // namespace

TPing::TPing(QString host)
    : Address(std::move(host))
{
}

bool IsRefusedHostName(const QString &host)
{
    return host.trimmed().startsWith(QLatin1Char('-'));
}

int TPing::Ping(const std::function<bool()> &cancelled)
{
    if (Address.trimmed().isEmpty() || IsRefusedHostName(Address))
        return 0;
    if (Method != TMethod::Process) {
        // A negative result means that no socket could be opened. A failed lookup, a timeout or a
        // cancel gives 0, which is final and does not start the program.
        const int replies = pingBySocket(cancelled);
        if (replies >= 0 || Method == TMethod::Socket)
            return qMax(replies, 0);
    }
    return pingByProcess(cancelled);
}

int TPing::pingBySocket(const std::function<bool()> &cancelled)
{
    // An unprivileged "ping socket" first; the kernel then owns the echo id
    // and hands us only our own replies, without the IP header.
    bool raw = false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (fd < 0)
        return -1;
    FdCloser closer(fd);

    sockaddr_in target{};
    // A name server that never answers must not hold a closing window.
    if (!LookUpIPv4(Address.trimmed(), Timeout, cancelled, target))
        return 0;

    const int ttl = qBound(1, Ttl, 255);
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));

    const quint16 id = quint16(QRandomGenerator::global()->generate());
    const quint16 sequence = ++m_sequence;
    std::array<unsigned char, sizeof(icmphdr) + kPayload> packet{};
    auto *header = reinterpret_cast<icmphdr *>(packet.data());
    header->type = ICMP_ECHO;
    header->code = 0;
    header->un.echo.id = htons(id);
    header->un.echo.sequence = htons(sequence);
    for (int i = 0; i < kPayload; ++i)
        packet[sizeof(icmphdr) + i] = static_cast<unsigned char>('a' + i % 23);
    // The sum must be taken while the checksum field is still zero, as the cleared packet leaves
    // it, and after all other fields are filled.
    header->checksum = htons(checksum(packet.data(), packet.size()));

    if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&target),
                 sizeof(target)) < 0)
        return 0;

    const uint32_t start = TickCount();
    std::array<unsigned char, 1500> buffer{};
    for (;;) {
        const uint32_t spent = TickDiff(TickCount(), start);
        // Testing the time spent before the subtraction below keeps that unsigned difference from
        // wrapping. A timeout of zero or less ends here at once.
        if (spent >= uint32_t(qMax(Timeout, 0)) || cancelledNow(cancelled))
            return 0;
        pollfd p{fd, POLLIN, 0};
        // The last slice is shortened to the time left: with a timeout of 250 and 180 spent, it
        // waits 70 ms.
        const int wait = int(qMin<uint32_t>(uint32_t(kSlice), uint32_t(Timeout) - spent));
        if (::poll(&p, 1, wait) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n <= 0)
            continue;
        size_t offset = 0;
        if (raw) {
            // A raw socket sees every ICMP packet, with the IP header in front.
            const auto *ip = reinterpret_cast<const iphdr *>(buffer.data());
            // The header length counts 32-bit words, so the usual 5 means 20 bytes.
            offset = size_t(ip->ihl) * 4;
        }
        if (size_t(n) < offset + sizeof(icmphdr))
            continue;
        icmphdr reply{};
        std::memcpy(&reply, buffer.data() + offset, sizeof(reply));
        // Late answers to an earlier request carry another sequence number and are skipped without
        // ending the wait.
        if (reply.type != ICMP_ECHOREPLY || ntohs(reply.un.echo.sequence) != sequence)
            continue;
        // The id is compared only on a raw socket, because the kernel puts its own id into
        // requests sent through a ping socket.
        if (raw && (ntohs(reply.un.echo.id) != id || from.sin_addr.s_addr != target.sin_addr.s_addr))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        ReplyAddress = QString::fromLatin1(text);
        RoundTrip = int(TickDiff(TickCount(), start));
        return 1;
    }
}

int TPing::pingByProcess(const std::function<bool()> &cancelled)
{
    // Argument list, never a shell; the host name cannot begin with '-'.
    const int seconds = qMax(1, (Timeout + 999) / 1000);
    QProcess ping;
    ping.setProgram(QStringLiteral("ping"));
    ping.setArguments({QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"),
                       QStringLiteral("1"), QStringLiteral("-W"), QString::number(seconds),
                       QStringLiteral("-t"), QString::number(qBound(1, Ttl, 255)), Address.trimmed()});
    ping.setProcessChannelMode(QProcess::MergedChannels);
    ping.start();
    if (!ping.waitForStarted(2000))
        return 0;
    const uint32_t start = TickCount();
    // The timeout was rounded up to whole seconds, and two more allow the program to end by
    // itself: 1500 ms gives 2 seconds and a limit of 4000 ms.
    const uint32_t limit = uint32_t(seconds) * 1000 + 2000;
    while (!ping.waitForFinished(kSlice)) {
        // The wait also returns false when the process has already ended; without this test the
        // loop would go on until the limit.
        if (ping.state() == QProcess::NotRunning)
            break;
        if (cancelledNow(cancelled) || TickDiff(TickCount(), start) > limit) {
            ping.kill();
            ping.waitForFinished(1000);
            return 0;
        }
    }
    if (ping.exitStatus() != QProcess::NormalExit || ping.exitCode() != 0)
        return 0;
    // The program's output is not parsed, so this is the host as given, and the time below covers
    // the program's run, including any name lookup.
    ReplyAddress = Address.trimmed();
    RoundTrip = int(TickDiff(TickCount(), start));
    return 1;
}

} // namespace korvel
