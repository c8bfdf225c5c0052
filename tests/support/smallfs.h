#pragma once
// A small file system for one test, to fill up: a tmpfs of a few pages,
// mounted in a mount namespace of this test process alone, so that no other
// process on the machine sees it and it goes when the process ends. Root
// (as the test run is) may make the namespace; an ordinary user may where a
// user namespace can be made (not in a process that runs threads).
#include "testsupport.h"

#include <QString>

namespace korvel::test {

class SmallFileSystem
{
public:
    explicit SmallFileSystem(int kib = 64);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // False, with the reason in why(), where no file system could be mounted.
    bool ok() const { return m_mounted; }
    const QString &why() const { return m_why; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.file(name); }

    // Fills the file system until no more than `bytes` (whole pages) are
    // free; false when that did not work.
    bool fillLeaving(qint64 bytes);

private:
    ScratchDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

} // namespace korvel::test
