/*
 * Translates file names between raw bytes and text so that a name read from the system can be
 * turned back into the same bytes. Decoding copies runs of valid UTF-8 and escapes the remaining
 * bytes singly; encoding reverses this. The argument and folder readers decode, while the file
 * test, the opening and the folder listing encode just before each system call.
 */
#include "core/common/pathbytes.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// The escape is this base plus the byte: 0xE9 becomes U+DCE9, and subtracting the base gives 0xE9
// back.
constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at `i`, or 0.
int sequenceAt(const QByteArray &bytes, qsizetype i)
{
    const auto at = [&bytes](qsizetype k) { return quint8(bytes.at(k)); };
    const quint8 lead = at(i);
    int length = 0;
    char32_t c = 0;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (at(i + k) & 0x3F);
    }
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    return overlong || surrogate || c > 0x10FFFF ? 0 : length;
}

} // namespace

QString PathFromBytes(const QByteArray &bytes)
{
    QString path;
    path.reserve(bytes.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = sequenceAt(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        path += QString::fromUtf8(bytes.constData() + start, i - start);
        path += QChar(char16_t(kEscapeBase + quint8(bytes.at(i))));
        // The next run starts after the escaped byte. Only one byte is skipped, so a valid
        // sequence right behind it is still recognised.
        start = ++i;
    }
    path += QString::fromUtf8(bytes.constData() + start, bytes.size() - start);
    return path;
}

QByteArray PathToBytes(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        // A unit after a high surrogate is half of a real character: U+1F480 is D83D DC80 and must
        // stay whole.
        const bool escaped = unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF
                             && (i == 0 || !path.at(i - 1).isHighSurrogate());
        if (!escaped)
            continue;
        bytes += path.mid(start, i - start).toUtf8();
        bytes += char(unit - kEscapeBase);
        start = i + 1;
    }
    bytes += path.mid(start).toUtf8();
    return bytes;
}

QStringList ArgumentsFromBytes(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << PathFromBytes(QByteArray(argv[i]));
    return arguments;
}

bool IsPlainFile(const QString &path)
{
    struct stat st{};
    return !path.isEmpty() && ::stat(PathToBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool OpenForReading(QFile &file, const QString &path)
{
    const int fd = ::open(PathToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The file owns the descriptor only once this succeeds, so the failure branch has to close it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QStringList FileNamesEndingIn(const QString &folder, const QString &suffix)
{
    QStringList names;
    DIR *dir = ::opendir(PathToBytes(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = PathFromBytes(QByteArray(entry->d_name));
        struct stat st{};
        // The name is looked up relative to the open folder, and flag 0 follows links, so a link
        // to a plain file counts.
        if (name.endsWith(suffix, Qt::CaseInsensitive) && ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0
            && S_ISREG(st.st_mode))
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace korvel
