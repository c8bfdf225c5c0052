#pragma once
// Small helpers for POSIX file descriptors. No Qt: plug-ins use them too.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace korvel {

// Closes a descriptor at the end of the scope; a negative one is none.
class FdCloser
{
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads `count` bytes at `offset`, across interruptions and short reads;
// false at the end of the file or on an error.
inline bool ReadFullyAt(int fd, uint64_t offset, void *out, size_t count)
{
    auto *to = static_cast<unsigned char *>(out);
    while (count > 0) {
        const ssize_t got = ::pread(fd, to, count, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        offset += uint64_t(got);
        count -= size_t(got);
    }
    return true;
}

} // namespace korvel
