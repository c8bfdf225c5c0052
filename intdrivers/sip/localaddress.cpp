/*
 * Finds IPv4 addresses for the telephone driver: those a host name resolves to, and the local one
 * used to reach a host. The local address comes from the system's routing choice, with the first
 * non-loopback address of the machine as fallback and the loopback address as last resort. Lookups
 * go through getaddrinfo and can block the calling thread.
 */
#include "intdrivers/sip/localaddress.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel {

namespace {

QString machineAddress()
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

// A UDP socket "connected" to the host learns the route's source address.
QString routeSource(const sockaddr_in &target)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    QString result;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Connecting a datagram socket sends no packet; it only fixes the route, after which
    // getsockname reports the chosen source address.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            result = QString::fromLatin1(text);
    }
    ::close(fd);
    return result;
}

} // namespace

QStringList HostAddresses(const QString &host)
{
    QStringList result;
    if (host.isEmpty())
        return result;
    // The name itself comes first, so a failed lookup still returns one entry. If the host is
    // already a numeric address, the duplicate test below keeps it from appearing twice.
    result << host;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0)
        return result;
    for (addrinfo *a = found; a; a = a->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) && !result.contains(QLatin1String(text)))
            result << QString::fromLatin1(text);
    }
    ::freeaddrinfo(found);
    return result;
}

QString LocalAddressTowards(const QString &host)
{
    if (host.isEmpty())
        return machineAddress();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), "5060", &hints, &found) != 0 || !found)
        return machineAddress();
    sockaddr_in target{};
    // The address is copied because freeaddrinfo releases the whole result list.
    memcpy(&target, found->ai_addr, sizeof target);
    ::freeaddrinfo(found);
    const QString source = routeSource(target);
    return source.isEmpty() ? machineAddress() : source;
}

} // namespace korvel
