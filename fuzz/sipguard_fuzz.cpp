// SIP datagrams from the network, read the way the guard in front of the
// engine reads them before the engine does: the header checks, then which
// requests the engine may see (idle and during a call), the body screen and
// the answers the guard sends.
#include "platform/voip/sipadmission.h"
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
    static const TSipAdmissionState idle{0, {}, {QStringLiteral("127.0.0.2:5060")}};
    static const TSipAdmissionState inCall{1, {"c@h"}, {QStringLiteral("127.0.0.2:5060")}};
    const TSipMessage message = SipParse(datagram);
    for (const TSipRefusal &refusal : {SipAdmissionRefusal(message, QStringLiteral("127.0.0.1:5070"), idle),
                                       SipAdmissionRefusal(message, QStringLiteral("127.0.0.1:5070"), inCall),
                                       SipBodyRefusal(datagram)}) {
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
    }
    SipMethod(datagram);
    SipCallId(datagram);
    return 0;
}
