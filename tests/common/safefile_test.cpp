// Replacing a file: every writer of files keeps the old contents when the
// disk is full, a new file is made as a plain create makes it, a symbolic
// link keeps pointing at the file that gets the new contents, and a file
// shared with its editor stays the same file, its owner's.
#include "core/common/resstring.h"
#include "core/common/safefile.h"
#include "core/common/sidefiles.h"
#include "core/common/xml.h"
#include "support/otheruser.h"
#include "support/smallfs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // Three ways of writing a file: plain bytes, an XML document and a dumped string table. Each
    // has at least 12000 bytes to write, more than the 4096 left free at most, so none can
    // succeed.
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
    // With 0 bytes free there is no room for any contents; with 4096 a save may begin and run out
    // part way, which must do no more harm.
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
    // A plain create asks for 0666, and the umask 027 takes away group write and every right of
    // others: 0640. The umask belongs to the whole process, so it is put back before the first
    // assertion can leave the test.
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
    // 0604 is a mode that a fresh file would hardly get, so finding it again shows that the
    // target's mode outlived the save.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// ---------------------------------------------------------------------------
// A file shared with its editor by a group or an access control list

struct stat stateOf(const QString &path)
{
    struct stat st{};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

void setOwner(const QString &path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    // Changing the owner can clear the set-id bits, so the mode is set after it.
    ASSERT_EQ(::chown(name.constData(), uid, gid), 0);
    ASSERT_EQ(::chmod(name.constData(), mode), 0);
}

// Hidden and System bring dot files, dangling links and special files into the list, so a leftover
// of such a kind shows up too.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Saves `bytes` to `path` as the editor, a member of the shared group.
test::ChildResult saveAsEditor(const QString &path, const QByteArray &bytes)
{
    // The save runs in a child process under the editor's user and groups, leaving the test itself
    // root. The reason of a failure is handed over in why and read by the tests as the result's
    // text.
    return test::RunAsUser(test::kEditorUid, test::kEditorGid, {test::kEditorGid, test::kSharedGid},
                           [&](QString &why) { return WriteFileSafely(path, bytes, &why); });
}

// One way of sharing a file with an editor who is not its owner. Owner and mode of the folder
// decide whether he can create files beside it; the file's group and mode or its access list
// decide whether he can write to it.
struct SharedCase
{
    const char *label;
    uid_t folderOwner;
    mode_t folderMode;   // the folder's group is the shared group
    gid_t fileGroup;
    mode_t fileMode;
    bool accessList;     // the editor's rights come from an access list entry
};

void PrintTo(const SharedCase &c, std::ostream *out)
{
    *out << c.label;
}

class SafeFileShared : public ::testing::TestWithParam<SharedCase>
{
};

TEST_P(SafeFileShared, EditorSavesAndTheFileStaysTheOwners)
{
    const SharedCase &c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    test::ScratchDir dir;
    const QString folder = dir.file("shared");
    ASSERT_TRUE(QDir().mkdir(folder));
    // The editor must be able to pass through the scratch folder, which root made, to reach the
    // shared one.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    setOwner(folder, c.folderOwner, test::kSharedGid, c.folderMode);
    const QString file = folder + "/kiosk.dcfg";
    ASSERT_TRUE(WriteFileSafely(file, "<configuration>old</configuration>"));
    setOwner(file, 1, c.fileGroup, c.fileMode);
    const QByteArray acl = test::AccessListGranting(test::kEditorUid, 6);
    // The list is set after the mode, since a later chmod would rewrite its mask. The 6 means read
    // and write.
    if (c.accessList && !test::SetAccessList(file, acl))
        GTEST_SKIP() << "no access control lists on this file system";
    // Taken after the access list is in place, because the list can show in the group bits of the
    // mode.
    const struct stat before = stateOf(file);

    const test::ChildResult saved = saveAsEditor(file, "<configuration>new, and longer than before</configuration>");

    ASSERT_TRUE(saved.ran);
    EXPECT_TRUE(saved.ok) << saved.text.toStdString();
    EXPECT_EQ(readAll(file), "<configuration>new, and longer than before</configuration>");
    const struct stat after = stateOf(file);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, so also every hard link of it";
    if (c.accessList) {
        EXPECT_EQ(test::Attribute(file, "system.posix_acl_access"), acl);
    }
    EXPECT_EQ(entries(folder), QStringList{"kiosk.dcfg"}) << "no backup or new file is left";
}

// Folders with 02775 let the shared group create files beside the old one, and their set-group-id
// bit passes the group on to new files. In a folder of root with 0755 the editor can change only
// the file itself. In the access list cases the file's group is 1 instead of the shared one and
// 0660 gives others nothing, so his right has to come from the list entry.
INSTANTIATE_TEST_SUITE_P(
    Sharing, SafeFileShared,
    ::testing::Values(SharedCase{"groupFolder", 1, 02775, test::kSharedGid, 0664, false},
                      SharedCase{"groupFileInAFolderOfRoot", 0, 0755, test::kSharedGid, 0664, false},
                      SharedCase{"accessList", 0, 0755, 1, 0660, true},
                      SharedCase{"accessListInAGroupFolder", 1, 02775, 1, 0660, true}),
    [](const ::testing::TestParamInfo<SharedCase> &info) { return std::string(info.param.label); });

TEST(SafeFile, SharedFileOnAFullDiskIsKeptWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    for (const qint64 free : {qint64(0), qint64(4096)}) {
        test::SmallFileSystem disk(64);
        if (!disk.ok())
            GTEST_SKIP() << "no small file system to fill here: " << disk.why().toStdString();
        setOwner(disk.path(), 1, test::kSharedGid, 02775);
        const QByteArray old = "<configuration>old</configuration>";
        const QString file = disk.file("kiosk.dcfg");
        ASSERT_TRUE(WriteFileSafely(file, old));
        setOwner(file, 1, test::kSharedGid, 0664);
        ASSERT_TRUE(disk.fillLeaving(free));

        // 12000 bytes cannot fit in 0 or 4096 free ones. The editor may create files in this
        // folder, so a side file begun by the save has to be gone again afterwards.
        const test::ChildResult saved = saveAsEditor(file, QByteArray(12000, 'n'));

        ASSERT_TRUE(saved.ran);
        EXPECT_FALSE(saved.ok) << free << " bytes free";
        EXPECT_TRUE(saved.text.contains("No space left on device")) << saved.text.toStdString();
        EXPECT_EQ(readAll(file), old) << free << " bytes free";
        EXPECT_EQ(entries(disk.path()), QStringList({".filler", "kiosk.dcfg"})) << free << " bytes free";
    }
}

TEST(SafeFile, HardLinksKeepSharingTheContents)
{
    test::ScratchDir dir;
    const QString file = dir.write("kiosk.dcfg", "old");
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir.file("second.dcfg")).constData()), 0);
    ASSERT_TRUE(WriteFileSafely(file, "new"));
    // A new file moved over kiosk.dcfg would leave second.dcfg with old and a link count of 1.
    // Reading new through the other name shows that the shared file itself was written.
    EXPECT_EQ(readAll(dir.file("second.dcfg")), "new");
    EXPECT_EQ(stateOf(file).st_nlink, 2u);
    EXPECT_EQ(entries(dir.path()), QStringList({"kiosk.dcfg", "second.dcfg"}));
}

TEST(SafeFile, ReadOnlyForTheEditorStaysUntouched)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    test::ScratchDir dir;
    // Anyone may create and replace files in this folder, so the file's own mode 0644 is all that
    // stands in the way. Saving by replacement would be possible here, yet the save must be
    // refused.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString file = dir.write("kiosk.dcfg", "old");
    setOwner(file, 1, test::kSharedGid, 0644);
    const test::ChildResult saved = saveAsEditor(file, "new");
    ASSERT_TRUE(saved.ran);
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.text.contains("Permission denied")) << saved.text.toStdString();
    EXPECT_EQ(readAll(file), "old");
    EXPECT_EQ(entries(dir.path()), QStringList{"kiosk.dcfg"});
}

// ---------------------------------------------------------------------------
// Names and what killed saves leave

TEST(SafeFile, LongestNamesCanBeSaved)
{
    test::ScratchDir dir;
    // Linux file systems commonly allow 255 bytes for a name, so a side file named by adding to
    // these would be too long. The second save is the one that has an existing file to replace.
    for (const int length : {250, 255}) {
        const QString file = dir.file(QString(length, 'n'));
        ASSERT_TRUE(WriteFileSafely(file, "first")) << length;
        QString error;
        EXPECT_TRUE(WriteFileSafely(file, "second", &error)) << length << ": " << error.toStdString();
        EXPECT_EQ(readAll(file), "second");
    }
    EXPECT_EQ(entries(dir.path()).size(), 2);
}

TEST(SafeFile, LeftoversOfKilledSavesGoAtTheNextSave)
{
    test::ScratchDir dir;
    const QString file = dir.write(QString(250, 'k'), "old");
    const QString other = dir.write("other.dcfg", "other");
    // Two leftovers belong to the file to be saved and one to another file, which tells cleaning
    // by file from cleaning the whole folder.
    test::LeaveSideFileOfAKilledSave(file, SideFileKind::NewContents);
    test::LeaveSideFileOfAKilledSave(file, SideFileKind::Backup);
    test::LeaveSideFileOfAKilledSave(other, SideFileKind::NewContents);
    // A save in progress, here in this process, keeps its file.
    const QByteArray running = SideFileName(QFile::encodeName(file), SideFileKind::NewContents, 9);
    ASSERT_TRUE(QFile(QFile::decodeName(running)).open(QIODevice::WriteOnly));
    // The two files, three leftovers and the running save's file.
    ASSERT_EQ(entries(dir.path()).size(), 6);

    ASSERT_TRUE(WriteFileSafely(file, "new"));

    const QStringList left = entries(dir.path());
    // The save removes the two leftovers of its own file: 6 - 2 = 4. The leftover of other.dcfg
    // stays, as that file is not being saved.
    EXPECT_EQ(left.size(), 4) << left.join(' ').toStdString();
    EXPECT_TRUE(left.contains(QFileInfo(QFile::decodeName(running)).fileName()));
    EXPECT_TRUE(left.contains("other.dcfg"));
}

TEST(SafeFile, LeftoversGoAtAStart)
{
    test::ScratchDir dir;
    const QString file = dir.write("statusdump.txt", "old");
    test::LeaveSideFileOfAKilledSave(file, SideFileKind::NewContents);
    ASSERT_EQ(entries(dir.path()).size(), 2);
    // No save takes place here: the call alone clears the leftover and keeps the file.
    RemoveSaveLeftovers(file);
    EXPECT_EQ(entries(dir.path()), QStringList{"statusdump.txt"});
}

} // namespace
