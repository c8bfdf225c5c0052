#pragma once
// Host name look-ups that the caller waits for only as long as it may: the
// look-up runs in the C library's own threads, so a name server that never
// answers holds nobody past the time-out or a cancel.
#include <QString>

#include <functional>

#include <netinet/in.h>

namespace korvel {

// The first IPv4 address of `host` into `address`; false when the name does
// not resolve within `timeoutMs` or `cancelled` (polled) returns true first.
bool LookUpIPv4(const QString &host, int timeoutMs, const std::function<bool()> &cancelled, sockaddr_in &address);

} // namespace korvel
