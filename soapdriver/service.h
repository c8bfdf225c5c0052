#pragma once
// The user-interface service "kwu" on TCP port 8003, on its own thread.
#include <string>

namespace korvel::domelo {

// Starts the server thread; false when the thread cannot start.
bool StartServer();
// Sets the stop flag and ends the server thread (3000 ms, then the
// listening socket is closed and it gets 3000 ms more).
void StopServer();

// Whether a peer may use the service: the platform's address (the host of
// the event-service URL) and loopback; loopback only when that URL is empty.
// The host part of a URL (without brackets for IPv6).
std::string HostOfUrl(const std::string &url);

bool PeerAllowed(const std::string &peerAddress, const std::string &evtUrl);

} // namespace korvel::domelo
