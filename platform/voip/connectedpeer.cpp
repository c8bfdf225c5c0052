// The sole far end of this process's TCP connections (see connectedpeer.h).
#include "platform/voip/connectedpeer.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace korvel::voip {

namespace {

// The peer of a connected TCP socket; empty for anything else.
QString tcpPeer(int fd)
{
    int protocol = 0;
    socklen_t length = sizeof protocol;
    // Files and pipes fail this call and UDP sockets report another protocol, so neither counts as
    // a connection.
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP)
        return {};
    sockaddr_storage address{};
    length = sizeof address;
    // A listening or not yet connected socket has no peer and fails here. The length is set again
    // above because the first call wrote its own result into it.
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    int port = 0;
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    else
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address)).toString() + QLatin1Char(':')
           + QString::number(port);
}

} // namespace

QString SoleConnectedPeer()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return {};
    QString sole;
    bool several = false;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir))
            continue;
        const QString peer = tcpPeer(int(fd));
        if (peer.isEmpty())
            continue;
        // The flag stays set once two peers differ, while sole moves on to the latest one: peers
        // A, B, B leave sole at B, but several is true and the result is empty. Two connections to
        // the same address and port count as one peer.
        if (!sole.isEmpty() && peer != sole)
            several = true;
        sole = peer;
    }
    ::closedir(dir);
    return several ? QString() : sole;
}

} // namespace korvel::voip
