#include "testsupport.h"

#include <QDir>
#include <QFile>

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
