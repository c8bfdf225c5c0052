// SIP messages from the network, as the signalling log redacts them.
#include "platform/voip/sipredact.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    korvel::voip::RedactSipMessage(text);
    return 0;
}
