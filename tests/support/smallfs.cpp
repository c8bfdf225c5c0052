#include "smallfs.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace korvel::test {

namespace {

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeText(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace of this process alone, whose mounts do not reach the
// machine's. An ordinary user becomes root of a user namespace first.
bool privateMountNamespace(QString &why)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = systemError("no private mount namespace (unshare)");
            return false;
        }
        if (!writeText("/proc/self/setgroups", "deny")
            || !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            why = systemError("no identity in the user namespace");
            return false;
        }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = systemError("mounts stay shared");
        return false;
    }
    return true;
}

} // namespace

SmallFileSystem::SmallFileSystem(int kib)
{
    if (!privateMountNamespace(m_why))
        return;
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
    if (::mount("korvel-test", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.c_str())
        != 0) {
        m_why = systemError("cannot mount a tmpfs");
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

bool SmallFileSystem::fillLeaving(qint64 bytes)
{
    const QByteArray name = QFile::encodeName(file(QStringLiteral(".filler")));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string page(4096, 'x');
    off_t size = ::lseek(fd, 0, SEEK_END);
    for (;;) {
        const ssize_t written = ::write(fd, page.data(), page.size());
        if (written <= 0)
            break;
        size += written;
    }
    const bool full = errno == ENOSPC;
    // Giving back whole pages frees them.
    const bool ok = full && ::ftruncate(fd, size > bytes ? size - bytes : 0) == 0;
    ::close(fd);
    return ok;
}

} // namespace korvel::test
