/*
 * A test-only LD_PRELOAD library: pseudo-terminals have no modem-status
 * lines, so this answers TIOCMGET, TIOCMBIS, TIOCMBIC and TIOCMSET for them.
 *
 * With KORVEL_MODEM_DIR set, the lines of /dev/pts/<n> are read from the file
 * "<dir>/pts<n>" (a decimal number of TIOCM_* bits that the test writes: CTS,
 * DSR, RNG, CAR), OR-ed with the output lines RTS and DTR that the program
 * set, which it keeps in "<dir>/pts<n>.out". Every change of the output lines appends "<tick> rts=<0|1> dtr=<0|1>"
 * to "<dir>/pts<n>.log", the tick in CLOCK_MONOTONIC milliseconds. While the
 * file "<dir>/pts<n>.gone" exists, the device is pulled out: every one of
 * these calls fails with EIO. Every other call goes to the real ioctl.
 *
 * The machine's own serial ports are never opened under it: an open of a
 * "/dev/ttyS" device fails with ENOENT and leaves its path in
 * "<dir>/ttyS.log", where a test sees that a plug-in tried one.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);

#define MAX_PTS 4096
#define OUTPUT_LINES (TIOCM_RTS | TIOCM_DTR)
#define INPUT_LINES (TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR)

static ioctl_fn real_ioctl(void)
{
    static ioctl_fn fn;
    if (!fn)
        fn = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    return fn;
}

/* The pts number of a pseudo-terminal's subsidiary side, else -1. */
static int pts_number(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    unsigned int maj = major(st.st_rdev);
    if (maj < 136 || maj > 143)
        return -1;
    unsigned int n = (maj - 136) * 256 + minor(st.st_rdev);
    return n < MAX_PTS ? (int)n : -1;
}

static int read_number(const char *dir, int n, const char *suffix)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/pts%d%s", dir, n, suffix);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = {0};
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    return got > 0 ? (int)strtol(text, NULL, 0) : 0;
}

static void write_outputs(const char *dir, int n, int bits)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/pts%d.out", dir, n);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char text[32];
    int len = snprintf(text, sizeof text, "%d", bits);
    if (write(fd, text, (size_t)len) < 0) {
        /* the next change writes it again */
    }
    close(fd);
}

static void log_outputs(const char *dir, int n, int bits)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/pts%d.log", dir, n);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[96];
    int len = snprintf(line, sizeof line, "%llu rts=%d dtr=%d\n",
                       (unsigned long long)ts.tv_sec * 1000u + (unsigned long long)ts.tv_nsec / 1000000u,
                       (bits & TIOCM_RTS) ? 1 : 0, (bits & TIOCM_DTR) ? 1 : 0);
    if (write(fd, line, (size_t)len) < 0) {
        /* nothing to do: the log is for the test only */
    }
    close(fd);
}

/* True (and logged) for a path of the machine's serial ports. */
static int refuse_real_port(const char *path)
{
    const char *dir = getenv("KORVEL_MODEM_DIR");
    if (!dir || !path || strncmp(path, "/dev/ttyS", 9) != 0)
        return 0;
    char log[4096];
    snprintf(log, sizeof log, "%s/ttyS.log", dir);
    static open_fn real_open;
    if (!real_open)
        real_open = (open_fn)dlsym(RTLD_NEXT, "open");
    int fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[4200];
        int len = snprintf(line, sizeof line, "%s\n", path);
        if (write(fd, line, (size_t)len) < 0) {
            /* the test sees the missing line */
        }
        close(fd);
    }
    errno = ENOENT;
    return 1;
}

#define OPEN_GUARD(name)                                                   \
    int name(const char *path, int flags, ...)                             \
    {                                                                      \
        va_list args;                                                      \
        va_start(args, flags);                                             \
        mode_t mode = (mode_t)va_arg(args, int);                           \
        va_end(args);                                                      \
        if (refuse_real_port(path))                                        \
            return -1;                                                     \
        static open_fn real;                                               \
        if (!real)                                                         \
            real = (open_fn)dlsym(RTLD_NEXT, #name);                       \
        return real(path, flags, mode);                                    \
    }
#define OPENAT_GUARD(name)                                                 \
    int name(int dirfd, const char *path, int flags, ...)                  \
    {                                                                      \
        va_list args;                                                      \
        va_start(args, flags);                                             \
        mode_t mode = (mode_t)va_arg(args, int);                           \
        va_end(args);                                                      \
        if (refuse_real_port(path))                                        \
            return -1;                                                     \
        static openat_fn real;                                             \
        if (!real)                                                         \
            real = (openat_fn)dlsym(RTLD_NEXT, #name);                     \
        return real(dirfd, path, flags, mode);                             \
    }

OPEN_GUARD(open)
OPEN_GUARD(open64)
OPENAT_GUARD(openat)
OPENAT_GUARD(openat64)

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);

    const char *dir = getenv("KORVEL_MODEM_DIR");
    int n = -1;
    if (dir && (request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET))
        n = pts_number(fd);
    if (n < 0)
        return real_ioctl()(fd, request, arg);

    char gone[4096];
    snprintf(gone, sizeof gone, "%s/pts%d.gone", dir, n);
    if (access(gone, F_OK) == 0) {
        errno = EIO;
        return -1;
    }
    int *bits = (int *)arg;
    int now = read_number(dir, n, ".out") & OUTPUT_LINES;
    switch (request) {
    case TIOCMGET:
        *bits = (read_number(dir, n, "") & INPUT_LINES) | now;
        return 0;
    case TIOCMBIS: now |= *bits & OUTPUT_LINES; break;
    case TIOCMBIC: now &= ~(*bits & OUTPUT_LINES); break;
    default: now = *bits & OUTPUT_LINES; break;
    }
    write_outputs(dir, n, now);
    log_outputs(dir, n, now);
    return 0;
}
