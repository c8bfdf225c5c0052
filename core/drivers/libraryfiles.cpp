#include "core/drivers/libraryfiles.h"

#include "core/common/ansicodec.h"
#include "core/common/textformat.h"
#include "core/drivers/elfimage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

namespace korvel {

namespace {

// Larger files are no library of this program: they are refused unread.
constexpr qint64 kLargestLibrary = qint64(256) << 20;

struct TFileBytes
{
    bool readable = false;
    bool tooLarge = false;
    QByteArray bytes;
};

// The whole contents of a regular file, read rather than mapped: a file
// that shrinks meanwhile must not take the process down.
TFileBytes readWhole(const QByteArray &path)
{
    TFileBytes file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return file;
    struct stat info {};
    file.readable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (file.readable) {
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            file.readable = got == 0;
            break;
        }
        if (file.bytes.size() + got > kLargestLibrary) {
            file.tooLarge = true;
            break;
        }
        file.bytes.append(chunk, qsizetype(got));
    }
    ::close(fd);
    return file;
}

bool isRegularFile(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString faultText(const QByteArray &fileName, qsizetype size, const TElfImage &image)
{
    const QString name = ReadableFileName(fileName);
    if (image.kind == TElfImage::Kind::Incomplete)
        return FormatText(QStringLiteral("the file \"%s\" is incomplete (%s bytes of the %s its parts need)"),
                          {name, QString::number(size), QString::number(image.required)});
    return FormatText(QStringLiteral("the file \"%s\" is damaged"), {name});
}

} // namespace

QString ReadableFileName(const QByteArray &name)
{
    return name.isValidUtf8() ? QString::fromUtf8(name) : FromAnsi(name);
}

// The libraries a plug-in needs from its own folder are found through its
// run path; those from elsewhere are the system's, and names with a '/'
// never lead into the folder.
QString LibraryFault(const QByteArray &folder, const QByteArray &fileName)
{
    std::vector<QByteArray> pending{fileName};
    std::set<QByteArray> seen{fileName};
    while (!pending.empty()) {
        const QByteArray name = pending.back();
        pending.pop_back();
        const TFileBytes file = readWhole(folder + name);
        if (file.tooLarge)
            return FormatText(QStringLiteral("the file \"%s\" is too large for a library"), {ReadableFileName(name)});
        if (!file.readable)
            continue;
        const TElfImage image = CheckElfImage(
            {reinterpret_cast<const unsigned char *>(file.bytes.constData()), size_t(file.bytes.size())});
        if (image.kind == TElfImage::Kind::Incomplete || image.kind == TElfImage::Kind::Damaged)
            return faultText(name, file.bytes.size(), image);
        for (const std::string &needed : image.needed) {
            const QByteArray neededName = QByteArray::fromStdString(needed);
            if (neededName.contains('/') || !seen.insert(neededName).second)
                continue;
            if (isRegularFile(folder + neededName))
                pending.push_back(neededName);
        }
    }
    return {};
}

} // namespace korvel
