// The check of library files before they are loaded, on any bytes: it reads
// only inside them, and a file it calls whole holds every part it counted.
#include "core/drivers/elfimage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const korvel::TElfImage image = korvel::CheckElfImage({data, size});
    if (image.kind == korvel::TElfImage::Kind::Whole && image.required > size)
        __builtin_trap();
    if (image.kind != korvel::TElfImage::Kind::Whole && !image.needed.empty())
        __builtin_trap();
    return 0;
}
