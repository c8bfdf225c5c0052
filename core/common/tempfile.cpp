/*
 * Builds a file name pattern from the program's name and a cleaned extension, then lets mkstemps
 * fill in the unique part and create the file in one step.
 */
#include "core/common/tempfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <unistd.h>

namespace korvel {

QString UniqueTempFileName(const QString &extension)
{
    QString prefix = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(3);
    if (prefix.isEmpty())
        prefix = QStringLiteral("kor");
    // The extension comes from configurations: keep it to a plain suffix.
    QString ext;
    for (QChar c : extension)
        if (c.isLetterOrNumber())
            ext += c;
    const QString suffix = ext.isEmpty() ? QString() : QStringLiteral(".") + ext;
    QByteArray pattern = QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX") + suffix).toLocal8Bit();
    // mkstemps needs the suffix length in bytes, so it is counted after the conversion to the
    // local encoding.
    const int fd = mkstemps(pattern.data(), int(suffix.toLocal8Bit().size()));
    if (fd < 0)
        return {};
    ::close(fd);
    return QString::fromLocal8Bit(pattern);
}

} // namespace korvel
