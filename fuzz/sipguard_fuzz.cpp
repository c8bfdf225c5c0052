// SIP datagrams from the network, read the way the guard in front of the
// engine reads them before the engine does: the header checks, then the body
// screen and the refusal that answers the sender.
#include "platform/voip/sipbodyscreen.h"
#include "platform/voip/sipguard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace korvel::voip;
    const std::string_view datagram(reinterpret_cast<const char *>(data), size);
    if (!SipDatagramFault(datagram).isEmpty())
        return 0;
    const TSipRefusal refusal = SipBodyRefusal(datagram);
    // A status to answer with never comes without the reason.
    if (refusal.fault.isEmpty() && refusal.code != 0)
        std::abort();
    if (refusal.code != 0) {
        const QByteArray answer = SipRefusalAnswer(datagram, refusal.code);
        // The answer repeats the request's headers (a compact name written
        // out in full) and adds a few of its own; it never grows beyond that.
        if (answer.size() > 3 * qsizetype(size) + 1024)
            std::abort();
    }
    SipMethod(datagram);
    SipCallId(datagram);
    return 0;
}
