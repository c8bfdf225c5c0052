#pragma once
// The far end of this process's TCP connections, when they all lead to the
// same one ("address:port"); empty when there is none or more than one. A
// request that came over a connection came from that peer, whatever the
// request itself says.
#include <QString>

namespace korvel::voip {

QString SoleConnectedPeer();

} // namespace korvel::voip
