#include "core/drivers/libraryfiles.h"

#include "core/common/ansicodec.h"
#include "core/common/fdio.h"
#include "core/common/textformat.h"
#include "core/drivers/elfimage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

namespace korvel {

namespace {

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
        // Read as asked rather than mapped: a file that shrinks meanwhile
        // must not take the process down.
        const FdCloser file(::open((folder + name).constData(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const uint64_t size = uint64_t(info.st_size);
        const int fd = file.get();
        const TElfImage image = CheckElfImage(TElfFile{size, [fd](uint64_t offset, void *out, size_t count) {
                                                           return ReadFullyAt(fd, offset, out, count);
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
