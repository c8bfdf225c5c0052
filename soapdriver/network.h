#pragma once
// The plug-in's view of the network: the address it registers for its
// service, and the peers it lets use the service.
#include "resolver.h"

#include <string>
#include <vector>

namespace korvel::domelo {

// The host part of a URL (without brackets for IPv6).
std::string HostOfUrl(const std::string &url);

// Whether an address text is loopback: all of 127.0.0.0/8, and ::1.
bool IsLoopbackAddress(const std::string &address);

// Whether a peer may use the service: loopback, or one of `platform` (the
// addresses of the event-service host, resolved beforehand).
bool PeerAllowed(const std::string &peer, const std::vector<std::string> &platform);

// The IPv4 address the service is reached at: the bound address, else the
// local end of the route to the first IPv4 address of the platform (looked
// up beforehand), else the first address of an interface that is not
// loopback, else loopback. Never fails, so that a machine without a network
// still runs the plug-in.
std::string ServiceAddress(const std::string &bindAddress, const std::vector<TAddress> &platform);

} // namespace korvel::domelo
