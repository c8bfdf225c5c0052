// SIP datagrams from the network, as the guard in front of the engine reads
// them before the engine does.
#include "platform/voip/sipguard.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    korvel::voip::SipDatagramFault(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
