// Addresses of the SOAP plug-in: the one it registers for its service and
// those of the platform that may use the service.
#include "network.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::domelo {

namespace {

std::string ipv4Text(const in_addr &address)
{
    // Zeroed, so that a failed conversion yields an empty text.
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The local IPv4 address the kernel would send from to reach `address`; a
// connected datagram socket sends nothing.
std::string routeAddressTo(const TAddress &address)
{
    std::string result;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connecting a datagram socket makes the kernel choose a route and a local address; the port
    // plays no part in the result.
    const TAddress target = WithPort(address, 8004);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&target.address), target.length) == 0) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 && local.sin_family == AF_INET)
            result = ipv4Text(local.sin_addr);
    }
    if (fd >= 0)
        ::close(fd);
    // The wildcard means no usable source address; returned as empty, it lets the caller try its
    // next choice.
    return result == "0.0.0.0" ? std::string() : result;
}

// The first IPv4 address of an interface that is not loopback.
std::string firstInterfaceAddress()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string result;
    for (ifaddrs *a = list; a && result.empty(); a = a->ifa_next) {
        // getifaddrs also lists interfaces without an address, whose pointer is null.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const std::string text = ipv4Text(reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr);
        if (!IsLoopbackAddress(text))
            result = text;
    }
    freeifaddrs(list);
    return result;
}

} // namespace

std::string HostOfUrl(const std::string &url)
{
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const size_t at = url.find('@', start);
    const size_t slash = url.find('/', start);
    // An '@' behind the first slash belongs to the path and must not move the start.
    if (at != std::string::npos && (slash == std::string::npos || at < slash))
        start = at + 1;
    // Handled before the search for ':', which would cut an IPv6 address at its first colon. An
    // unclosed bracket gives an empty host.
    if (start < url.size() && url[start] == '[') {
        const size_t close = url.find(']', start);
        return close == std::string::npos ? std::string() : url.substr(start + 1, close - start - 1);
    }
    const size_t end = url.find_first_of(":/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Only numeric addresses count: "localhost" is not looked up and gives false.
bool IsLoopbackAddress(const std::string &address)
{
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool PeerAllowed(const std::string &peer, const std::vector<std::string> &platform)
{
    if (peer.empty())
        return false;
    // Compares texts, so `platform` must use the same notation as the peer, dotted for IPv4.
    return IsLoopbackAddress(peer) || std::find(platform.begin(), platform.end(), peer) != platform.end();
}

std::string ServiceAddress(const std::string &bindAddress, const std::vector<TAddress> &platform)
{
    if (!bindAddress.empty() && bindAddress != "0.0.0.0")
        return bindAddress;
    std::string address;
    // An address without a route leaves the result empty, so the next IPv4 one is tried.
    for (const TAddress &a : platform)
        if (address.empty() && a.address.ss_family == AF_INET)
            address = routeAddressTo(a);
    if (address.empty())
        address = firstInterfaceAddress();
    return address.empty() ? std::string("127.0.0.1") : address;
}

} // namespace korvel::domelo
