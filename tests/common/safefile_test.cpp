// Replacing a file: every writer of files keeps the old contents when the
// disk is full, a new file is made as a plain create makes it, and a
// symbolic link keeps pointing at the file that gets the new contents.
#include "core/common/resstring.h"
#include "core/common/safefile.h"
#include "core/common/xml.h"
#include "support/smallfs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace korvel;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A document of about `bytes` bytes.
xml::Document documentOf(int bytes)
{
    xml::Document doc;
    xml::Parse(doc, "<configuration><text>" + std::string(size_t(bytes), 't') + "</text></configuration>");
    return doc;
}

TEST(SafeFile, EveryWriterKeepsTheOldFileOnAFullDisk)
{
    const struct
    {
        const char *file;
        std::function<bool(const QString &)> write;
    } writers[] = {
        {"bytes.txt", [](const QString &p) { return WriteFileSafely(p, QByteArray(12000, 'n')); }},
        {"configuration.qcfg", [](const QString &p) { return xml::SaveFile(documentOf(12000), p); }},
        {"globalstr.scfg", [](const QString &p) {
             TResString table;
             table.ReadXMLNode(xml::Root(documentOf(12000)));
             return table.DumpXMLFile(p);
         }},
    };
    const QByteArray old = "<configuration><text>old</text></configuration>";
    for (const qint64 free : {qint64(0), qint64(4096)}) {
        test::SmallFileSystem disk(64);
        if (!disk.ok())
            GTEST_SKIP() << "no small file system to fill here: " << disk.why().toStdString();
        QStringList names = {".filler"};
        for (const auto &w : writers) {
            QFile f(disk.file(w.file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(old) == old.size() && f.flush());
            names << w.file;
        }
        ASSERT_TRUE(disk.fillLeaving(free));
        for (const auto &w : writers) {
            EXPECT_FALSE(w.write(disk.file(w.file))) << w.file << " with " << free << " bytes free";
            EXPECT_EQ(readAll(disk.file(w.file)), old) << w.file << " with " << free << " bytes free";
        }
        names.sort();
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), names)
            << "nothing of a failed write is left behind";
    }
}

TEST(SafeFile, ReportsTheReason)
{
    test::SmallFileSystem disk(64);
    if (!disk.ok())
        GTEST_SKIP() << "no small file system to fill here: " << disk.why().toStdString();
    ASSERT_TRUE(disk.fillLeaving(0));
    QString error;
    EXPECT_FALSE(WriteFileSafely(disk.file("a.txt"), "new", &error));
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
}

TEST(SafeFile, NewFileAsAPlainCreateMakesIt)
{
    test::ScratchDir dir;
    const mode_t old = ::umask(027);
    const bool written = WriteFileSafely(dir.file("new.txt"), "contents");
    ::umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(readAll(dir.file("new.txt")), "contents");
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(dir.file("new.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"new.txt"});
}

TEST(SafeFile, LinkStaysAndItsFileGetsTheContents)
{
    test::ScratchDir dir;
    const QString target = dir.write("real.dcfg", "old");
    ::chmod(QFile::encodeName(target).constData(), 0604);
    ASSERT_TRUE(QFile::link(target, dir.file("link.dcfg")));
    ASSERT_TRUE(WriteFileSafely(dir.file("link.dcfg"), "new"));
    EXPECT_TRUE(QFileInfo(dir.file("link.dcfg")).isSymLink());
    EXPECT_EQ(readAll(target), "new");
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

} // namespace
