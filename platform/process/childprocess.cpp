#include "platform/process/childprocess.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <memory>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace korvel::platform {

namespace {

// The signals whose handling the program changes; a child starts with the
// defaults of each.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGCHLD, SIGINT,  SIGQUIT, SIGTERM,
                                   SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM};

struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    explicit SpawnSetup(int channel = -1)
    {
        posix_spawn_file_actions_init(&actions);
        // Nothing of ours (sockets, the lock file, X connections) leaks into
        // the program, but the one channel given to it.
        if (channel >= 0)
            posix_spawn_file_actions_adddup2(&actions, channel, 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, channel >= 0 ? 4 : 3);
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : kDefaultSignals)
            sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
};

// The status as waitpid() gives it, so that the W* macros apply.
int waitStatus(const siginfo_t &info)
{
    return info.si_code == CLD_EXITED ? W_EXITCODE(info.si_status, 0) : info.si_status & 0x7f;
}

// Straight system calls: the C library's header of these lacks C linkage.
int pidfd_open(pid_t pid, unsigned flags) { return int(syscall(SYS_pidfd_open, pid, flags)); }
int pidfd_send_signal(int pidfd, int sig) { return int(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

} // namespace

ChildProcess::ChildProcess(ChildProcess &&other) noexcept
    : m_pid(other.m_pid)
    , m_pidfd(other.m_pidfd)
{
    other.m_pid = -1;
    other.m_pidfd = -1;
}

ChildProcess &ChildProcess::operator=(ChildProcess &&other) noexcept
{
    if (this != &other) {
        if (isValid())
            ReapWhenEnded(std::move(*this));
        m_pid = other.m_pid;
        m_pidfd = other.m_pidfd;
        other.m_pid = -1;
        other.m_pidfd = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    if (isValid())
        ReapWhenEnded(std::move(*this));
}

ChildProcess ChildProcess::Spawn(const QStringList &arguments, QString *error)
{
    return SpawnWithChannel(arguments, -1, error);
}

ChildProcess ChildProcess::SpawnWithChannel(const QStringList &arguments, int channel, QString *error)
{
    ChildProcess child;
    if (arguments.isEmpty() || arguments.first().isEmpty()) {
        if (error)
            *error = QStringLiteral("no program");
        return child;
    }
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(arguments.size()));
    for (const QString &a : arguments)
        encoded.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Above 3, so that the copy to 3 is a real one (it clears close-on-exec).
    int lifted = -1;
    if (channel >= 0 && (lifted = fcntl(channel, F_DUPFD_CLOEXEC, 10)) < 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return child;
    }
    SpawnSetup setup(lifted);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (lifted >= 0)
        close(lifted);
    if (rc != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(rc));
        return child;
    }
    child.m_pid = pid;
    child.m_pidfd = pidfd_open(pid, 0);
    if (child.m_pidfd < 0) {
        // Unwatchable: end it at once rather than lose track of it.
        const int e = errno;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        child.m_pid = -1;
        if (error)
            *error = QString::fromLocal8Bit(strerror(e));
    }
    return child;
}

bool ChildProcess::sendSignal(int signal) const
{
    return isValid() && pidfd_send_signal(m_pidfd, signal) == 0;
}

bool ChildProcess::tryReap(int *status)
{
    if (!isValid())
        return false;
    siginfo_t info{};
    if (waitid(P_PIDFD, id_t(m_pidfd), &info, WEXITED | WNOHANG) != 0) {
        // ECHILD: somebody reaped it already; nothing is left to wait for.
        if (errno != ECHILD)
            return false;
    } else if (info.si_pid == 0) {
        return false;
    } else if (status) {
        *status = waitStatus(info);
    }
    release();
    return true;
}

bool ChildProcess::reap(int *status)
{
    if (!isValid())
        return false;
    siginfo_t info{};
    int rc;
    do
        rc = waitid(P_PIDFD, id_t(m_pidfd), &info, WEXITED);
    while (rc != 0 && errno == EINTR);
    if (rc == 0 && status)
        *status = waitStatus(info);
    release();
    return rc == 0;
}

void ChildProcess::release()
{
    if (m_pidfd >= 0)
        close(m_pidfd);
    m_pidfd = -1;
    m_pid = -1;
}

} // namespace korvel::platform
