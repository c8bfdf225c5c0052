#pragma once
// Small fixtures shared by the test programs.
#include <QString>
#include <QTemporaryDir>

namespace korvel::test {

// A fresh private folder for one test; removed when the object goes.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    QString path() const { return m_dir.path(); }
    // Full path of a file in the folder, with the folder's trailing slash rule.
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Writes bytes to a file in the folder and returns its full path.
    QString write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};

// Folder of the checked-out sources and of the built program.
QString sourceDir();
QString binDir();

} // namespace korvel::test
