#include "core/drivers/libraryfiles.h"

#include "core/common/ansicodec.h"
#include "core/common/fdio.h"
#include "core/common/textformat.h"
#include "core/drivers/elfimage.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <vector>

namespace korvel {

namespace {

bool pathExists(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0;
}

#if defined(__x86_64__)
constexpr uint16_t kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kOwnMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kOwnMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kOwnMachine = EM_RISCV;
#else
constexpr uint16_t kOwnMachine = EM_NONE;
#endif
constexpr unsigned char kOwnClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

QString machineName(unsigned char elfClass, uint16_t machine)
{
    QString name;
    switch (machine) {
    case EM_386: name = QStringLiteral("x86"); break;
    case EM_X86_64: name = QStringLiteral("x86-64"); break;
    case EM_ARM: name = QStringLiteral("ARM"); break;
    case EM_AARCH64: name = QStringLiteral("ARM64"); break;
    case EM_RISCV: name = QStringLiteral("RISC-V"); break;
    case EM_PPC64: name = QStringLiteral("PowerPC 64"); break;
    case EM_MIPS: name = QStringLiteral("MIPS"); break;
    default: name = FormatText(QStringLiteral("machine %s"), {QString::number(machine)}); break;
    }
    return name + (elfClass == ELFCLASS32 ? QStringLiteral(", 32-bit") : QStringLiteral(", 64-bit"));
}

// An ELF file built for another machine type or word size: the loader would
// only say that it cannot open it.
QString machineFault(int fd, const QByteArray &fileName)
{
    unsigned char header[20];
    if (!ReadFullyAt(fd, 0, header, sizeof header) || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return {};
    const unsigned char elfClass = header[EI_CLASS];
    const bool little = header[EI_DATA] == ELFDATA2LSB;
    const uint16_t machine = little ? uint16_t(header[18] | header[19] << 8) : uint16_t(header[18] << 8 | header[19]);
    if (machine == kOwnMachine && elfClass == kOwnClass)
        return {};
    return FormatText(QStringLiteral("the file \"%s\" is built for another machine type (%s), not for this one (%s)"),
                      {ReadableFileName(fileName), machineName(elfClass, machine), machineName(kOwnClass, kOwnMachine)});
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
        // Only a regular file is opened at all: a pipe or a device of that
        // name would hold the open (and the loader after it) for ever.
        struct stat kind {};
        if (::stat((folder + name).constData(), &kind) != 0)
            continue;
        if (!S_ISREG(kind.st_mode))
            return FormatText(QStringLiteral("the file \"%s\" is not a regular file"), {ReadableFileName(name)});
        // Read as asked rather than mapped: a file that shrinks meanwhile
        // must not take the process down. Never blocking, should the file
        // have been swapped for a pipe since.
        const FdCloser file(::open((folder + name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0)
            continue;
        if (!S_ISREG(info.st_mode))
            return FormatText(QStringLiteral("the file \"%s\" is not a regular file"), {ReadableFileName(name)});
        if (const QString fault = machineFault(file.get(), name); !fault.isEmpty())
            return fault;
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
            // Those in the folder are looked at too, whatever their kind.
            if (pathExists(folder + neededName))
                pending.push_back(neededName);
        }
    }
    return {};
}

} // namespace korvel
