#pragma once
// The local address that the machine would use to reach a host.
#include <QString>
#include <QStringList>

namespace korvel {

// The local IPv4 address of the route to `host` (a name or an address);
// nothing is sent. Without a host, or when the host cannot be resolved or
// reached, the machine's first non-loopback IPv4 address, else 127.0.0.1.
QString LocalAddressTowards(const QString &host);

// The IPv4 addresses of a host name or address, the text itself first.
QStringList HostAddresses(const QString &host);

} // namespace korvel
