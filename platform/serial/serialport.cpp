/*
 * Drives serial lines as POSIX terminal devices through plain file descriptors, keeping no state
 * between calls. PortDevicePath turns a port number into a path, OpenPort turns the path into an
 * exclusively held descriptor, and ApplyParams then sets the raw mode that the byte calls rely on.
 * Reads and writes try the system call first and wait in poll only when nothing moved. Failures
 * carry an errno value out through the error argument, which stays untouched on success.
 */
#include "platform/serial/serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace korvel::serial {

namespace {

// Has to run straight after the failed call, before anything else changes errno.
bool fail(int &error)
{
    error = errno;
    return false;
}

speed_t speedOf(uint32_t baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    // B0 marks an unknown rate. To termios it means hang up, so ApplyParams refuses it before it
    // can reach the device.
    default: return B0;
    }
}

tcflag_t sizeOf(uint8_t bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return 0;
    }
}

bool changeLine(int fd, int bit, bool on, int &error)
{
    // The two requests set or clear just the bits passed in, so the other modem lines keep their
    // state.
    int bits = bit;
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0)
        return fail(error);
    return true;
}

} // namespace

bool IsValidPort(int32_t port) noexcept
{
    return port >= kFirstPort && port <= kLastPort;
}

std::string PortName(int32_t port)
{
    return "\\\\.\\COM" + std::to_string(port);
}

bool IsPortName(const char *name, size_t size, int32_t port) noexcept
{
    if (!name || !IsValidPort(port))
        return false;
    // The longest name, for port 255, takes 10 characters and the terminator.
    char own[16];
    std::snprintf(own, sizeof own, "\\\\.\\COM%d", int(port));
    size_t length = 0;
    // The field need not be terminated, as the count stops at size. For port 3 the name has 8
    // characters; that of port 30 has 9 and fails on the length.
    while (length < size && name[length])
        ++length;
    return length == std::char_traits<char>::length(own) && strncasecmp(name, own, length) == 0;
}

std::string PortDevicePath(int32_t port, const std::string &programFolder)
{
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string link = folder + "ports/COM" + std::to_string(port);
    struct stat st;
    // lstat looks at the entry itself, so a link whose device is missing still counts, and the
    // open then fails on it instead of reaching for another port. Without an entry, port 3 gives
    // /dev/ttyS2.
    if (!folder.empty() && lstat(link.c_str(), &st) == 0)
        return link;
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::string DescribePortFailure(int32_t port, const std::string &device, int error)
{
    char reason[128] = {};
    // The GNU strerror_r, which may answer a text of its own.
    const char *text = strerror_r(error, reason, sizeof reason);
    return "COM" + std::to_string(port) + ", " + device + ": " + (text ? text : "");
}

int OpenPort(const std::string &path, int &error) noexcept
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // The code is read from errno before close runs, so close cannot replace the reason.
    const auto refuse = [&](int code) {
        error = code;
        ::close(fd);
        return -1;
    };
    if (!isatty(fd))
        return refuse(ENOTTY);
    if (ioctl(fd, TIOCEXCL) != 0)
        return refuse(errno);
    // The lock belongs to the open file description: copies made by DuplicatePort share it, while
    // a separate open conflicts. EBUSY is also what opening a device in exclusive mode reports, so
    // a port in use gives one code.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? EBUSY : errno);
    return fd;
}

bool IsPortAlive(int fd) noexcept
{
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    // poll reports these three conditions without being asked for them, and the zero time-out
    // keeps it from waiting.
    if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return false;
    // A port without modem lines at all is no pulled one.
    uint32_t lines = 0;
    int error = 0;
    return ReadModemLines(fd, lines, error) || (error != EIO && error != ENXIO && error != ENODEV);
}

void ClosePort(int fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
}

int DuplicatePort(int fd, int &error) noexcept
{
    // Sets close-on-exec in the same step as the copy, so a child started by another thread in
    // between cannot inherit it.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        error = errno;
    return copy;
}

TDrvSerialParams DefaultParams() noexcept
{
    TDrvSerialParams params{};
    params.nLength = sizeof(TDrvSerialParams);
    params.nBaudRate = 9600;
    params.nFlags = DRV_SERIAL_BINARY;
    params.bByteSize = 8;
    params.bParity = DRV_SERIAL_NOPARITY;
    params.bStopBits = DRV_SERIAL_ONESTOPBIT;
    return params;
}

bool ApplyParams(int fd, const TDrvSerialParams &params, int &error) noexcept
{
    const speed_t speed = speedOf(params.nBaudRate);
    const tcflag_t size = sizeOf(params.bByteSize);
    // Checked before the device is touched, so a refused block leaves the line as it was.
    if (speed == B0 || size == 0 || params.bParity > 4 || params.bStopBits > 2) {
        error = EINVAL;
        return false;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return fail(error);
    // cfmakeraw sets 8 data bits and no parity itself, so it has to run before the block's own
    // values go in.
    cfmakeraw(&tio);
    // CSIZE covers several bits, and or-ing a new size onto an old one would mix the two. The rest
    // drops parity, stop bits and flow control left by earlier settings.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CLOCAL | CREAD;
    // CMSPAR makes the parity bit constant, 1 with PARODD and 0 without. Thus 1 is odd, 2 even, 3
    // mark and 4 space.
    switch (params.bParity) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (params.bStopBits != 0)
        tio.c_cflag |= CSTOPB;
    // With both at zero a read returns at once, with 0 bytes when nothing waits.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return fail(error);
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(error);
    return true;
}

bool ReadModemLines(int fd, uint32_t &lines, int &error) noexcept
{
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0)
        return fail(error);
    // CTS and carrier detect active give 0x10 | 0x80 = 0x90. On failure lines keeps its old value.
    lines = ((bits & TIOCM_CTS) ? kLineCts : 0u) | ((bits & TIOCM_DSR) ? kLineDsr : 0u)
        | ((bits & TIOCM_RNG) ? kLineRing : 0u) | ((bits & TIOCM_CAR) ? kLineCar : 0u);
    return true;
}

bool SetRts(int fd, bool on, int &error) noexcept
{
    return changeLine(fd, TIOCM_RTS, on, error);
}

bool SetDtr(int fd, bool on, int &error) noexcept
{
    return changeLine(fd, TIOCM_DTR, on, error);
}

int ReadByte(int fd, uint8_t &byte, int timeoutMs, int &error) noexcept
{
    for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1)
            return 1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            error = errno;
            return -1;
        }
        // Also reached on the second pass, with timeoutMs set to 0: a port that was ready but gave
        // no byte ends as 0 instead of waiting again.
        if (timeoutMs <= 0)
            return 0;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            error = errno;
            return -1;
        }
        if (ready == 0)
            return 0;
        // Data (or a hang-up, which the next read reports): one more read.
        timeoutMs = 0;
        if (p.revents & (POLLERR | POLLNVAL)) {
            error = EIO;
            return -1;
        }
    }
}

size_t DrainInput(int fd, size_t maxBytes, int maxMs) noexcept
{
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(maxMs);
    uint8_t buffer[256];
    size_t dropped = 0;
    while (dropped < maxBytes && std::chrono::steady_clock::now() - start < limit) {
        // Capped by what is left: with maxBytes 300, a full input gives up 256 bytes, then 44.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - dropped));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        dropped += size_t(n);
    }
    return dropped;
}

bool WriteAll(int fd, const void *data, size_t size, int timeoutMs, int &error) noexcept
{
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        // The port may take just part of the block; the rest follows on the next turn.
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return fail(error);
        pollfd q{fd, POLLOUT, 0};
        // The time-out covers one wait without progress, not the whole block, so a slow line may
        // take longer in total.
        const int ready = ::poll(&q, 1, timeoutMs);
        if (ready == 0) {
            error = ETIMEDOUT;
            return false;
        }
        if (ready < 0 && errno != EINTR)
            return fail(error);
    }
    return true;
}

bool Drain(int fd, int &error) noexcept
{
    if (tcdrain(fd) != 0)
        return fail(error);
    return true;
}

} // namespace korvel::serial
