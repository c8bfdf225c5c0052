#include "core/common/safefile.h"

#include "core/common/fileio.h"
#include "core/common/inplacewrite.h"
#include "core/common/pathbytes.h"
#include "core/common/sidefiles.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace korvel {

using fileio::Fail;

namespace {

// As Fail(), with the system's reason; reads errno before anything else
// can change it.
bool failErrno(QString &why, const char *what, const QString &arg = QString())
{
    return fileio::FailWith(why, errno, what, arg);
}

// What a step of the replacement came to. A step that the editor's rights
// or the new file do not allow (making a file in the folder, giving it the
// old owner, group or attributes, renaming it over the old one) leaves the
// file to be written in place.
enum class Step { Done, Failed, NotAllowed };

Step refused(int error, QString &why, const char *what, const QString &arg = QString())
{
    fileio::FailWith(why, error, what, arg);
    return error == EPERM || error == EACCES || error == ENOTSUP ? Step::NotAllowed : Step::Failed;
}

// The file that `path` (encoded) stands for. A symbolic link stays and the
// file it names gets the new contents.
QByteArray targetOf(const QByteArray &path)
{
    if (char *resolved = ::realpath(path.constData(), nullptr)) {
        const QByteArray target(resolved);
        std::free(resolved);
        return target;
    }
    if (path.startsWith('/'))
        return path;
    return PathToBytes(QDir::currentPath()) + '/' + path;
}

// The new contents' own file beside the file they replace; removed again
// unless it took that file's place.
class NewFile
{
public:
    explicit NewFile(const QByteArray &target) : m_target(target) {}
    ~NewFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    int fd() const { return m_fd; }

    // A new file of that mode (less the umask), under a name nobody else uses.
    Step create(mode_t mode, QString &why)
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray name =
                SideFileName(m_target, SideFileKind::NewContents, QRandomGenerator::global()->generate());
            m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (m_fd >= 0) {
                m_name = name;
                return Step::Done;
            }
            if (errno != EEXIST)
                break;
        }
        return refused(errno, why, "Cannot create a file beside \"%1\"", fileio::Shown(m_target));
    }

    // Closes the file, which is where some file systems report a failed write.
    bool close(QString &why)
    {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return failErrno(why, "Cannot write \"%1\"", fileio::Shown(m_target));
        return true;
    }

    // Puts the file in the place of the target.
    Step replace(QString &why)
    {
        if (::rename(m_name.constData(), m_target.constData()) != 0)
            return refused(errno, why, "Cannot replace \"%1\"", fileio::Shown(m_target));
        m_name.clear();
        syncFolder();
        return Step::Done;
    }

private:
    // Makes the new name last through a power cut. The contents are on the
    // disk already and the file has replaced the old one, so a folder that
    // cannot be synchronised does not make the write a failure.
    void syncFolder() const
    {
        const QByteArray folder = m_target.left(m_target.lastIndexOf('/') + 1);
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fsync(fd);
        ::close(fd);
    }

    QByteArray m_target;
    QByteArray m_name;
    int m_fd = -1;
};

// Only what reached the disk counts: a full disk may show only here.
bool syncAndMeasure(int fd, qint64 size, QString &why)
{
    if (::fsync(fd) != 0)
        return failErrno(why, "Cannot write the new contents to the disk");
    struct stat written{};
    if (::fstat(fd, &written) != 0)
        return failErrno(why, "Cannot check the new contents");
    if (written.st_size != size)
        return Fail(why, QStringLiteral("Only %1 of %2 bytes were written").arg(written.st_size).arg(size));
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

// 0, or the errno value of the failure.
int copyAttribute(const char *from, int to, const std::string &name)
{
    const ssize_t size = ::getxattr(from, name.c_str(), nullptr, 0);
    if (size < 0)
        return errno;
    std::string value(size_t(size), '\0');
    const ssize_t got = ::getxattr(from, name.c_str(), value.data(), value.size());
    if (got < 0 || ::fsetxattr(to, name.c_str(), value.data(), size_t(got), 0) != 0)
        return errno;
    return 0;
}

// Gives the new file exactly the extended attributes of the old one: also
// an access control list that it took from its folder goes when the old
// file had none.
Step copyAttributes(const char *from, int to, QString &why)
{
    std::vector<std::string> wanted;
    std::vector<std::string> present;
    if (!attributeNames([from](char *b, size_t n) { return ::listxattr(from, b, n); }, wanted)
        || !attributeNames([to](char *b, size_t n) { return ::flistxattr(to, b, n); }, present))
        return refused(errno, why, "Cannot read the file's extended attributes");
    for (const std::string &name : present)
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && ::fremovexattr(to, name.c_str()) != 0
            && !labelledBySystem(name))
            return refused(errno, why, "Cannot keep the file's extended attributes");
    for (const std::string &name : wanted)
        if (const int error = copyAttribute(from, to, name); error != 0 && !labelledBySystem(name))
            return refused(error, why, "Cannot keep the extended attribute %1", QString::fromStdString(name));
    return Step::Done;
}

// Owner and group first (a change of owner clears the set-id bits), then the
// attributes (an access control list sets mode bits too), then the mode.
Step keepOwnership(const char *old, const struct stat &oldState, int fd, QString &why)
{
    struct stat now{};
    if (::fstat(fd, &now) != 0)
        return refused(errno, why, "Cannot check the new file");
    if ((now.st_uid != oldState.st_uid || now.st_gid != oldState.st_gid)
        && ::fchown(fd, oldState.st_uid, oldState.st_gid) != 0)
        return refused(errno, why, "Cannot keep the file's owner and group");
    if (const Step copied = copyAttributes(old, fd, why); copied != Step::Done)
        return copied;
    if (::fchmod(fd, oldState.st_mode & 07777) != 0)
        return refused(errno, why, "Cannot keep the file's permissions");
    return Step::Done;
}

// Writes the new contents into a file of their own and renames it over the
// target; the new file gets the old one's owner and permissions first.
Step replaceByRename(const QByteArray &target, const struct stat *old, const QByteArray &bytes, QString &why)
{
    NewFile file(target);
    // Private until it has the old file's owner and permissions.
    if (const Step made = file.create(old ? 0600 : 0666, why); made != Step::Done)
        return made;
    if (old) {
        if (const Step kept = keepOwnership(target.constData(), *old, file.fd(), why); kept != Step::Done)
            return kept;
    }
    if (!fileio::WriteAllAt(file.fd(), bytes, 0, why) || !syncAndMeasure(file.fd(), bytes.size(), why)
        || !file.close(why))
        return Step::Failed;
    return file.replace(why);
}

bool saveFile(const QByteArray &target, const QByteArray &bytes, QString &why)
{
    struct stat old{};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return failErrno(why, "Cannot open \"%1\"", fileio::Shown(target));
    if (exists && !S_ISREG(old.st_mode))
        return Fail(why, QStringLiteral("\"%1\" is no plain file").arg(fileio::Shown(target)));
    // A file its user made read-only stays as it is.
    if (exists && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return failErrno(why, "Cannot write \"%1\"", fileio::Shown(target));

    // A second name of the file would keep the old contents after a rename.
    if (exists && old.st_nlink > 1)
        return WriteInPlace(target, old, bytes, why);
    const Step replaced = replaceByRename(target, exists ? &old : nullptr, bytes, why);
    if (replaced == Step::NotAllowed && exists)
        return WriteInPlace(target, old, bytes, why);
    return replaced == Step::Done;
}

} // namespace

bool WriteFileSafely(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray target = targetOf(PathToBytes(path));
    QString why;
    const bool written = saveFile(target, bytes, why);
    if (!written && error)
        *error = why;
    // What saves that a killed process began left behind goes once a save
    // of the file came through.
    if (written) {
        RemoveStaleSideFiles(target, SideFileKind::NewContents);
        RemoveStaleSideFiles(target, SideFileKind::Backup);
    }
    return written;
}

void RemoveSaveLeftovers(const QString &path)
{
    RemoveStaleSideFiles(targetOf(PathToBytes(path)), SideFileKind::NewContents);
}

void RemoveSaveLeftovers(const QString &folder, const std::function<bool(const QString &name)> &ofFile)
{
    RemoveStaleSideFilesIn(PathToBytes(folder.isEmpty() ? QStringLiteral(".") : folder), SideFileKind::NewContents,
                           [&ofFile](const QByteArray &name) { return ofFile(PathFromBytes(name)); });
}

} // namespace korvel
