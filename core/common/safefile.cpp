#include "core/common/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace korvel {

namespace {

bool fail(QString &why, const QString &what)
{
    why = what;
    return false;
}

// As fail(), with the system's reason. `what` may name `arg` as %1. Reads
// errno before anything else can change it.
bool failErrno(QString &why, const char *what, const QString &arg = QString())
{
    const int error = errno;
    QString text = QString::fromLatin1(what);
    if (!arg.isEmpty())
        text = text.arg(arg);
    why = QStringLiteral("%1: %2").arg(text, QString::fromLocal8Bit(std::strerror(error)));
    return false;
}

// The file that `path` stands for. A symbolic link stays and the file it
// names gets the new contents.
QString targetOf(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The new contents' own file beside the file they replace; removed again
// unless it took that file's place.
class NewFile
{
public:
    explicit NewFile(const QString &target) : m_target(QFile::encodeName(target)) {}
    ~NewFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.empty())
            ::unlink(m_name.c_str());
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    int fd() const { return m_fd; }

    // A new file of that mode (less the umask), under a name nobody else uses.
    bool create(mode_t mode, QString &why)
    {
        const std::string target = m_target.toStdString();
        const size_t slash = target.rfind('/');
        const std::string folder = target.substr(0, slash + 1);
        const std::string base = target.substr(slash + 1);
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string name = folder + '.' + base + '.'
                                     + QByteArray::number(QRandomGenerator::global()->generate(), 36).toStdString();
            m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (m_fd >= 0) {
                m_name = name;
                return true;
            }
            if (errno != EEXIST)
                break;
        }
        return failErrno(why, "Cannot create a file beside \"%1\"", QFile::decodeName(m_target));
    }

    // Closes the file, which is where some file systems report a failed write.
    bool close(QString &why)
    {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return failErrno(why, "Cannot write \"%1\"", QFile::decodeName(m_target));
        return true;
    }

    // Puts the file in the place of the target.
    bool replace(QString &why)
    {
        if (::rename(m_name.c_str(), m_target.constData()) != 0)
            return failErrno(why, "Cannot replace \"%1\"", QFile::decodeName(m_target));
        m_name.clear();
        syncFolder();
        return true;
    }

private:
    // Makes the new name last through a power cut. The contents are on the
    // disk already and the file has replaced the old one, so a folder that
    // cannot be synchronised does not make the write a failure.
    void syncFolder() const
    {
        const std::string target = m_target.toStdString();
        const std::string folder = target.substr(0, target.rfind('/') + 1);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fsync(fd);
        ::close(fd);
    }

    QByteArray m_target;
    std::string m_name;
    int m_fd = -1;
};

bool writeAll(int fd, const QByteArray &bytes, QString &why)
{
    const char *next = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = ENOSPC;
        if (written <= 0)
            return failErrno(why, "Cannot write the new contents");
        next += written;
        left -= size_t(written);
    }
    return true;
}

// Only what reached the disk counts: a full disk may show only here.
bool syncAndMeasure(int fd, qint64 size, QString &why)
{
    if (::fsync(fd) != 0)
        return failErrno(why, "Cannot write the new contents to the disk");
    struct stat written{};
    if (::fstat(fd, &written) != 0)
        return failErrno(why, "Cannot check the new contents");
    if (written.st_size != size)
        return fail(why, QStringLiteral("Only %1 of %2 bytes were written").arg(written.st_size).arg(size));
    return true;
}

// Names of the extended attributes, from `list` (listxattr or flistxattr).
bool attributeNames(const std::function<ssize_t(char *, size_t)> &list, std::vector<std::string> &names)
{
    names.clear();
    const ssize_t size = list(nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;   // a file system without them
    std::string buffer(size_t(size), '\0');
    const ssize_t got = list(buffer.data(), buffer.size());
    if (got < 0)
        return false;
    for (size_t start = 0; start < size_t(got);) {
        const size_t end = buffer.find('\0', start);
        names.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// The security module labels a new file itself and may refuse to be told.
bool labelledBySystem(const std::string &name)
{
    return name.starts_with("security.");
}

bool copyAttribute(const char *from, int to, const std::string &name)
{
    const ssize_t size = ::getxattr(from, name.c_str(), nullptr, 0);
    if (size < 0)
        return false;
    std::string value(size_t(size), '\0');
    const ssize_t got = ::getxattr(from, name.c_str(), value.data(), value.size());
    return got >= 0 && ::fsetxattr(to, name.c_str(), value.data(), size_t(got), 0) == 0;
}

// Gives the new file exactly the extended attributes of the old one: also
// an access control list that it took from its folder goes when the old
// file had none.
bool copyAttributes(const char *from, int to, QString &why)
{
    std::vector<std::string> wanted;
    std::vector<std::string> present;
    if (!attributeNames([from](char *b, size_t n) { return ::listxattr(from, b, n); }, wanted)
        || !attributeNames([to](char *b, size_t n) { return ::flistxattr(to, b, n); }, present))
        return failErrno(why, "Cannot read the file's extended attributes");
    for (const std::string &name : present)
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && ::fremovexattr(to, name.c_str()) != 0
            && !labelledBySystem(name))
            return failErrno(why, "Cannot keep the file's extended attributes");
    for (const std::string &name : wanted)
        if (!copyAttribute(from, to, name) && !labelledBySystem(name))
            return failErrno(why, "Cannot keep the extended attribute %1", QString::fromStdString(name));
    return true;
}

// Owner and group first (a change of owner clears the set-id bits), then the
// attributes (an access control list sets mode bits too), then the mode.
bool keepOwnership(const char *old, const struct stat &oldState, int fd, QString &why)
{
    struct stat now{};
    if (::fstat(fd, &now) != 0)
        return failErrno(why, "Cannot check the new file");
    if ((now.st_uid != oldState.st_uid || now.st_gid != oldState.st_gid)
        && ::fchown(fd, oldState.st_uid, oldState.st_gid) != 0)
        return failErrno(why, "Cannot keep the file's owner and group");
    if (!copyAttributes(old, fd, why))
        return false;
    if (::fchmod(fd, oldState.st_mode & 07777) != 0)
        return failErrno(why, "Cannot keep the file's permissions");
    return true;
}

bool replaceFile(const QString &target, const QByteArray &bytes, QString &why)
{
    const QByteArray name = QFile::encodeName(target);
    struct stat old{};
    const bool exists = ::stat(name.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return failErrno(why, "Cannot open \"%1\"", target);
    if (exists && !S_ISREG(old.st_mode))
        return fail(why, QStringLiteral("\"%1\" is no plain file").arg(target));
    // A file its user made read-only stays as it is.
    if (exists && ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        return failErrno(why, "Cannot write \"%1\"", target);

    NewFile file(target);
    // Private until it has the old file's owner and permissions.
    if (!file.create(exists ? 0600 : 0666, why))
        return false;
    if (exists && !keepOwnership(name.constData(), old, file.fd(), why))
        return false;
    return writeAll(file.fd(), bytes, why) && syncAndMeasure(file.fd(), bytes.size(), why) && file.close(why)
           && file.replace(why);
}

} // namespace

bool WriteFileSafely(const QString &path, const QByteArray &bytes, QString *error)
{
    QString why;
    const bool written = replaceFile(targetOf(path), bytes, why);
    if (!written && error)
        *error = why;
    return written;
}

} // namespace korvel
