// File names whose bytes are no UTF-8 keep their bytes through the program.
#include "core/common/pathbytes.h"
#include "core/common/safefile.h"
#include "support/testsupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace korvel;

namespace {

TEST(PathBytes, EveryNameComesBackByteForByte)
{
    // The names mix valid UTF-8 with a lone 0xE9, a sequence cut short, an overlong form, an
    // encoded surrogate and a value above U+10FFFF. Literals are split where the next letter is a
    // hex digit, because the escape for 0xE9 would otherwise swallow the a and d of "ad".
    const QByteArray names[] = {
        "plain.qcfg", "gr\xc3\xbc\xc3\x9f" "e.qcfg", "r\xe9" "ad.qcfg", "\xff\xfe", "cut\xc3",
        "overlong\xc0\xaf", "surrogate\xed\xa0\x80", "emoji\xf0\x9f\x98\x80", "\xf4\x90\x80\x80",
    };
    for (const QByteArray &name : names)
        EXPECT_EQ(PathToBytes(PathFromBytes(name)), name) << name.toHex().constData();
    EXPECT_EQ(PathFromBytes("gr\xc3\xbc\xc3\x9f" "e"), QStringLiteral("gr\u00fc\u00dfe")) << "UTF-8 reads as text";
    EXPECT_EQ(PathToBytes(QStringLiteral("\U0001F600")), QByteArray("\xf0\x9f\x98\x80"));
}

TEST(PathBytes, FilesOfSuchNamesAreFoundReadAndWritten)
{
    test::ScratchDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // The file is made with raw bytes, past the conversion under test, so the listing has to cope
    // with a name it did not produce.
    const int fd = ::open((folder + "/r\xe9" "ad.dcfg").constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(QDir().mkdir(dir.file("folder.dcfg")));

    // The suffix matches regardless of case: .DCFG finds the .dcfg file.
    const QStringList found = FileNamesEndingIn(dir.path(), QStringLiteral(".DCFG"));
    ASSERT_EQ(found.size(), 1) << "plain files only";
    const QString path = dir.path() + '/' + found.first();
    EXPECT_TRUE(IsPlainFile(path));
    ASSERT_TRUE(WriteFileSafely(path, "new"));
    QFile file;
    ASSERT_TRUE(OpenForReading(file, path));
    EXPECT_EQ(file.readAll(), "new");
    struct stat st{};
    EXPECT_EQ(::stat((folder + "/r\xe9" "ad.dcfg").constData(), &st), 0) << "the very name, no other";
    EXPECT_EQ(FileNamesEndingIn(dir.path(), QString()), found) << "no other file beside it";
}

} // namespace
