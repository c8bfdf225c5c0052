/*
 * Joins a scratch folder to the Qt-free mount steps: the constructor mounts a tmpfs over the
 * folder, and the destructor detaches it before the folder member is removed.
 */
#include "smallfs.h"

#include "tmpfsmount.h"

#include <QFile>

#include <string>

namespace korvel::test {

SmallFileSystem::SmallFileSystem(int kib)
{
    std::string why;
    m_mounted = MountSmallTmpfs(QFile::encodeName(path()).toStdString(), kib, why);
    m_why = QString::fromStdString(why);
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        UnmountSmallTmpfs(QFile::encodeName(path()).toStdString());
}

bool SmallFileSystem::fillLeaving(qint64 bytes)
{
    return FillLeaving(QFile::encodeName(path()).toStdString(), bytes);
}

} // namespace korvel::test
