// The wave-file reader on any bytes: headers, formats and reads of the data
// must stay inside the file.
#include "platform/audio/wavefile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("wave", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    korvel::audio::WaveFile wave;
    if (!wave.openDescriptor(fd))
        return 0;
    (void)korvel::audio::pcmFormatOf(wave.format());
    std::vector<uint8_t> buffer(977);
    uint64_t total = 0;
    for (long n; (n = wave.read(buffer.data(), buffer.size())) > 0;)
        total += uint64_t(n);
    if (total > size)
        __builtin_trap();
    return 0;
}
