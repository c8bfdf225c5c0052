/*
 * Writes and reads whole buffers on an open descriptor and turns failures into readable text. Both
 * Fail functions return false, so a caller can set the reason and leave in one return statement.
 * The descriptor stays the caller's to close.
 */
#include "core/common/fileio.h"

#include "core/common/fdio.h"
#include "core/common/pathbytes.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace korvel::fileio {

bool Fail(QString &why, const QString &what)
{
    why = what;
    return false;
}

bool FailWith(QString &why, int error, const char *what, const QString &arg)
{
    QString text = QString::fromLatin1(what);
    // QString::arg() warns when the text has no place marker, so it runs only with an argument to
    // fill in.
    if (!arg.isEmpty())
        text = text.arg(arg);
    why = QStringLiteral("%1: %2").arg(text, QString::fromLocal8Bit(std::strerror(error)));
    return false;
}

bool WriteAllAt(int fd, const QByteArray &bytes, off_t offset, QString &why)
{
    const char *next = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::pwrite(fd, next, left, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return FailWith(why, written == 0 ? ENOSPC : errno, "Cannot write the new contents");
        next += written;
        left -= size_t(written);
        offset += written;
    }
    return true;
}

bool ReadAll(int fd, qint64 size, QByteArray &bytes, QString &why)
{
    bytes = QByteArray(size, Qt::Uninitialized);
    // pread returns 0 at the end of the file without setting errno, so the message would otherwise
    // name a stale error.
    errno = EIO;   // what an early end of the file counts as
    if (!ReadFullyAt(fd, 0, bytes.data(), size_t(size)))
        return FailWith(why, errno, "Cannot read the file back");
    return true;
}

QString Shown(const QByteArray &path)
{
    return PathFromBytes(path);
}

} // namespace korvel::fileio
