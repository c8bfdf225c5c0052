/*
 * Gives tests situations that need another process or special file metadata: code run under
 * another user's rights, the leftover of a save that was killed, and files with access lists. The
 * first two fork a child and wait for it before returning, so its effects are complete when the
 * caller continues. The access list is built as raw bytes, which SetAccessList then attaches to a
 * file.
 */
#include "otheruser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace korvel::test {

ChildResult RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t> &groups,
                      const std::function<bool(QString &text)> &piece, int timeoutMs)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (child == 0) {
        ::close(fds[0]);
        // The groups and the gid must change first, because after setuid to an ordinary user the
        // process may no longer change them. Exit code 3 keeps this failure apart from the 0 and 1
        // that report the result of piece.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        QString text;
        const bool ok = piece(text);
        const QByteArray bytes = text.toUtf8();
        [[maybe_unused]] const ssize_t written = ::write(fds[1], bytes.constData(), size_t(bytes.size()));
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    ChildResult result;
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && clock.elapsed() < timeoutMs)
        QThread::msleep(10);
    // Still running at the time limit: the child is killed and then reaped, so no zombie remains,
    // and ran is not set.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) <= 1) {
        result.ran = true;
        result.ok = WEXITSTATUS(status) == 0;
    }
    QByteArray bytes;
    char buffer[4096];
    ssize_t got;
    // Read returns 0 only when no write end is open, hence the parent's own close of fds[1] above.
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fds[0]);
    result.text = QString::fromUtf8(bytes);
    return result;
}

void LeaveSideFileOfAKilledSave(const QString &target, SideFileKind kind)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const QByteArray name = SideFileName(QFile::encodeName(target), kind, 7);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        [[maybe_unused]] const ssize_t written = ::write(fd, "half", 4);
        ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

// The result has 44 bytes: 4 for the version and 8 for each of five entries, in ascending tag
// order. The 0x10 entry is the mask, which caps the named user and the group: perm 7 is
// effectively 6.
QByteArray AccessListGranting(uid_t uid, int perm, int groupPerm)
{
    QByteArray acl;
    // The argument's type decides how many bytes are appended, hence the explicit casts.
    auto put = [&acl](auto value) { acl.append(reinterpret_cast<const char *>(&value), sizeof value); };
    constexpr uint32_t kNoId = 0xFFFFFFFF;
    put(uint32_t(2));   // version
    const struct
    {
        uint16_t tag;
        uint16_t perm;
        uint32_t id;
    } entries[] = {{0x01, 6, kNoId}, {0x02, uint16_t(perm), uint32_t(uid)}, {0x04, uint16_t(groupPerm), kNoId},
                   {0x10, 6, kNoId}, {0x20, 0, kNoId}};
    for (const auto &e : entries) {
        put(e.tag);
        put(e.perm);
        put(e.id);
    }
    return acl;
}

bool SetAccessList(const QString &path, const QByteArray &acl)
{
    return ::setxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", acl.constData(),
                      size_t(acl.size()), 0)
           == 0;
}

// Gives an empty array when the attribute is missing, unreadable or longer than 4096 bytes, just
// as for an empty value.
QByteArray Attribute(const QString &path, const char *name)
{
    QByteArray value(4096, '\0');
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    return size < 0 ? QByteArray() : value.left(size);
}

} // namespace korvel::test
