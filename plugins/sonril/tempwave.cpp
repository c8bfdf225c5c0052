/*
 * Hands out one fixed path and fills it with given bytes: the old name is unlinked, an exclusive
 * create makes a new file, and a loop writes until nothing is left.
 */
#include "tempwave.h"

#include "plugins/helper/auxilo.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::sonril {

std::string tempWavePath()
{
    char room[4096];
    if (GetTempDirectory(room, int32_t(sizeof room)) <= 0)
        return {};
    return std::string(room) + "_QZR_.WAV";
}

bool writeTempWave(const std::string& path, const void* data, size_t size)
{
    if (path.empty() || (size > 0 && data == nullptr))
        return false;
    // ENOENT just means there was no earlier file.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto* p = static_cast<const char*>(data);
    bool ok = true;
    while (ok && size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, since retrying could loop forever.
        ok = n > 0;
        if (ok) {
            p += n;
            size -= size_t(n);
        }
    }
    // close() comes first so the descriptor is let go even after a failed write.
    return close(fd) == 0 && ok;
}

} // namespace korvel::sonril
