/*
 * Keeps one descriptor of the lock file and uses a flock on it as the lock between processes.
 * open() must succeed before take() can; release() drops the lock but keeps the descriptor for the
 * next take().
 */
#include "wavelock.h"

#include "plugins/api/zrtick.h"
#include "plugins/helper/auxilo.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::sonril {

WaveLock::~WaveLock()
{
    close();
}

std::string WaveLock::path()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime && runtime[0] == '/') {
        folder = runtime;
        if (folder.back() != '/')
            folder += '/';
    } else {
        char room[4096];
        if (GetTempDirectory(room, int32_t(sizeof room)) <= 0)
            return {};
        folder = room;
    }
    return folder + "QZR_WAVE_MTX";
}

bool WaveLock::open()
{
    // Without this, a second open() would leak the earlier descriptor.
    close();
    const std::string file = path();
    if (file.empty())
        return false;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd_ >= 0;
}

void WaveLock::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

WaveLock::Wait WaveLock::take(int timeoutMs)
{
    if (fd_ < 0)
        return Wait::Failed;
    const uint32_t start = ZrTickCount();
    for (;;) {
        // Tried before the clock is looked at, so a timeout of 0 still gets one attempt.
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return Wait::Taken;
        // An interrupted call is treated like a busy lock: the loop goes round again.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Wait::Failed;
        if (ZrTickDiff(ZrTickCount(), start) >= uint32_t(timeoutMs))
            return Wait::TimedOut;
        usleep(2000);
    }
}

void WaveLock::release()
{
    if (fd_ >= 0)
        flock(fd_, LOCK_UN);
}

} // namespace korvel::sonril
