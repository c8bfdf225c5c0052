#pragma once
// Host name look-ups that the caller waits for only as long as it can: the
// look-up runs in the C library's own threads, so a name server that never
// answers holds nobody past a deadline or a cut.
#include <atomic>
#include <chrono>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace korvel::domelo {

// One address of a host, ready for connect() once its port is set.
struct TAddress
{
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string text; // numeric, without port
};

// The addresses of `host`, in the resolver's order; empty when the name
// does not resolve before `deadline`, or when `cut` is set meanwhile.
std::vector<TAddress> Resolve(const std::string &host, std::chrono::steady_clock::time_point deadline,
                              const std::atomic<bool> *cut = nullptr);

// The address of a numeric host, without any look-up; empty for a name.
std::vector<TAddress> NumericAddress(const std::string &host);

// `address` with `port`.
TAddress WithPort(TAddress address, int port);

} // namespace korvel::domelo
