#include "testsupport.h"

#include <QDir>
#include <QFile>

#include <ftw.h>
#include <unistd.h>

namespace korvel::test {

static QString scratchRoot()
{
    QString root = qEnvironmentVariable("KORVEL_TEST_TMP");
    if (root.isEmpty())
        root = QDir::tempPath();
    QDir().mkpath(root);
    return root + QStringLiteral("/korvel-XXXXXX");
}

ScratchDir::ScratchDir()
    : m_dir(scratchRoot())
{
}

// Removed by the bytes of the names: Qt does not find a file whose name is
// no UTF-8, and would leave the folder behind.
ScratchDir::~ScratchDir()
{
    if (!m_dir.isValid())
        return;
    ::nftw(QFile::encodeName(m_dir.path()).constData(),
           [](const char *path, const struct stat *, int, FTW *) {
               ::remove(path);
               return 0;
           }, 16,
           FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

QString ScratchDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = file(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

QString sourceDir() { return QStringLiteral(KORVEL_SOURCE_DIR); }
QString binDir() { return QStringLiteral(KORVEL_BIN_DIR); }

} // namespace korvel::test
