// Fuzzes unpacking of packed configuration data (the `data` element that
// `loadconfig` receives from plug-ins and peers). The input is used both as
// the element's base64 text and, base64-encoded, as raw packed bytes, so
// both the decoder and the inflater see arbitrary data.
#include "core/config/nodehelpers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    korvel::xml::OwnedNode node("data");
    korvel::xml::SetText(node.node(), QString::fromLatin1(input));
    (void)korvel::DecompressNodeText(node.node());
    korvel::WriteNodeBinary(node.node(), input);
    (void)korvel::DecompressNodeText(node.node());
    return 0;
}
