#include "core/common/inplacewrite.h"

#include "core/common/fdio.h"
#include "core/common/fileio.h"
#include "core/common/sidefiles.h"

#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace korvel {

using fileio::Fail;
using fileio::FailWith;

namespace {

bool permissionRefused(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The hidden copy of the old contents beside the file; removed again unless
// the process ends before the save does. A folder the editor may not write
// has none: the copy in memory is all there is then.
class Backup
{
public:
    ~Backup() { remove(); }

    // False only when the folder takes the copy but it cannot be written
    // (a full disk): the save must not go on then.
    bool make(const QByteArray &target, const QByteArray &contents, QString &why)
    {
        const QByteArray name =
            SideFileName(target, SideFileKind::Backup, QRandomGenerator::global()->generate());
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return permissionRefused(errno)
                   || FailWith(why, errno, "Cannot make a backup copy of \"%1\"", fileio::Shown(target));
        m_name = name;
        bool written = fileio::WriteAllAt(fd, contents, 0, why);
        if (written && ::fsync(fd) != 0)
            written = FailWith(why, errno, "Cannot make a backup copy of \"%1\"", fileio::Shown(target));
        ::close(fd);
        return written;
    }
    // Keeps the copy: the file could not be given its old contents back.
    void keep() { m_name.clear(); }
    const QByteArray &name() const { return m_name; }

private:
    void remove()
    {
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
        m_name.clear();
    }
    QByteArray m_name;
};

// Claims the room for `size` bytes, so that a full disk shows before the
// file changes. A file system that cannot claim it ahead is written as is.
bool claimRoom(int fd, qint64 oldSize, qint64 size, QString &why)
{
    if (size <= oldSize)
        return true;
    if (::fallocate(fd, 0, 0, off_t(size)) == 0 || errno == EOPNOTSUPP || errno == ENOSYS)
        return true;
    return FailWith(why, errno, "Cannot write the new contents");
}

// Writes `bytes` as the whole of the file, to the disk, and reads it back.
bool writeWhole(int fd, const QByteArray &bytes, QString &why)
{
    if (!fileio::WriteAllAt(fd, bytes, 0, why))
        return false;
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        return FailWith(why, errno, "Cannot write the new contents");
    if (::fdatasync(fd) != 0)
        return FailWith(why, errno, "Cannot write the new contents to the disk");
    QByteArray back;
    if (!fileio::ReadAll(fd, bytes.size(), back, why))
        return false;
    if (back != bytes)
        return Fail(why, QStringLiteral("The new contents read back differ from what was written"));
    return true;
}

bool sameFile(int fd, const struct stat &old)
{
    struct stat now{};
    return ::fstat(fd, &now) == 0 && now.st_dev == old.st_dev && now.st_ino == old.st_ino;
}

} // namespace

bool WriteInPlace(const QByteArray &target, const struct stat &old, const QByteArray &bytes, QString &why)
{
    const int fd = ::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return FailWith(why, errno, "Cannot write \"%1\"", fileio::Shown(target));
    const FdCloser closer(fd);
    if (!sameFile(fd, old))
        return Fail(why, QStringLiteral("\"%1\" changed while it was saved").arg(fileio::Shown(target)));

    QByteArray contents;
    Backup backup;
    if (!fileio::ReadAll(fd, old.st_size, contents, why) || !backup.make(target, contents, why)
        || !claimRoom(fd, old.st_size, bytes.size(), why))
        return false;
    if (writeWhole(fd, bytes, why))
        return true;

    // Anything that went wrong after the first byte changed: the old
    // contents go back, or, where even that fails, their copy stays.
    QString ignored;
    if (writeWhole(fd, contents, ignored))
        return false;
    if (!backup.name().isEmpty()) {
        why += QStringLiteral("; the old contents are kept in \"%1\"").arg(fileio::Shown(backup.name()));
        backup.keep();
    }
    return false;
}

} // namespace korvel
