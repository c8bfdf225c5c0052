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

// An open file, closed with the scope.
class TFileDescriptor
{
public:
    explicit TFileDescriptor(const QByteArray &path)
        : m_fd(::open(path.constData(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~TFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFileDescriptor(const TFileDescriptor &) = delete;
    TFileDescriptor &operator=(const TFileDescriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Reads what is asked rather than mapping the file: a file that shrinks
// meanwhile must not take the process down.
bool readFully(int fd, uint64_t offset, void *out, size_t count)
{
    auto *to = static_cast<char *>(out);
    while (count > 0) {
        const ssize_t got = ::pread(fd, to, count, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        offset += uint64_t(got);
        count -= size_t(got);
    }
    return true;
}

bool isRegularFile(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString faultText(const QByteArray &fileName, uint64_t size, const TElfImage &image)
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
        const TFileDescriptor file(folder + name);
        struct stat info {};
        if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const uint64_t size = uint64_t(info.st_size);
        const TElfImage image = CheckElfImage(TElfFile{size, [&file](uint64_t offset, void *out, size_t count) {
                                                           return readFully(file.fd(), offset, out, count);
                                                       }});
        if (image.kind == TElfImage::Kind::Incomplete || image.kind == TElfImage::Kind::Damaged)
            return faultText(name, size, image);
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
