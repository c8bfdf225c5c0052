/*
 * Checks that decoded pictures are shared between loads while their source is unchanged, and
 * decoded anew once it changes. Sharing is observed through QImage::cacheKey, which is equal for
 * images that share their pixel data; content is observed through the colour of one pixel. The
 * cache and its byte limit belong to the process, so the fixture empties the cache and sets the
 * limit around each test. The same behaviour is then checked for files, for encoded bytes and for
 * picture elements of the configuration.
 */
#include "core/config/nodehelpers.h"
#include "core/config/picturecache.h"

#include "support/testsupport.h"
#include "support/xmlfixture.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

QImage solid(Qt::GlobalColor colour, int width = 4, int height = 4)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A null image gives an invalid colour, which equals none of the expected ones, so a failed load
// cannot pass as a match.
QColor colourOf(const QImage &image)
{
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

// Gives each test an empty cache, a 64 MiB limit and a red 4 by 4 bitmap in a scratch folder.
class PictureCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearPictureCache();
        SetPictureCacheLimit(64 * 1024 * 1024);
        m_file = m_dir.file(QStringLiteral("p.bmp"));
        ASSERT_TRUE(solid(Qt::red).save(m_file));
    }
    // The budget test lowers the limit, so it is put back here for whatever runs next in the same
    // process.
    void TearDown() override
    {
        ClearPictureCache();
        SetPictureCacheLimit(64 * 1024 * 1024);
    }

    test::ScratchDir m_dir;
    QString m_file;
};

TEST_F(PictureCache, SecondLoadOfAnUnchangedFileSharesTheDecodedPicture)
{
    QImage first;
    QImage second;
    ASSERT_TRUE(LoadCachedPictureFile(m_file, first));
    ASSERT_TRUE(LoadCachedPictureFile(m_file, second));
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(colourOf(second), QColor(Qt::red));

    // Other names of the same file share it too.
    const QString link = m_dir.file(QStringLiteral("link.bmp"));
    // The link and the detour through the parent folder are different strings for one file. Equal
    // keys mean that the cache recognises the file and not just the spelling of its path.
    ASSERT_TRUE(QFile::link(m_file, link));
    const QString roundabout = m_dir.file(QStringLiteral("../") + QFileInfo(m_dir.path()).fileName()
                                          + QStringLiteral("/p.bmp"));
    for (const QString &name : {link, roundabout}) {
        QImage other;
        ASSERT_TRUE(LoadCachedPictureFile(name, other)) << name.toStdString();
        EXPECT_EQ(other.cacheKey(), first.cacheKey()) << name.toStdString();
    }
}

// Every way a file can change under the same name gives the new picture,
// also when size and modification time stay as they were.
TEST_F(PictureCache, AChangedFileIsDecodedAgain)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &)> change;
        QColor expected;
    };
    // Both bitmaps have the same dimensions and format and therefore the same length. With the old
    // modification time restored, neither size nor that time reveals the change.
    const auto rewriteKeepingTime = [](const QString &file) {
        const QDateTime modified = QFileInfo(file).lastModified();
        ASSERT_TRUE(solid(Qt::blue).save(file));
        QFile f(file);
        // Qt sets file times only through an open file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    const auto replaceByRename = [this](const QString &file) {
        const QString other = m_dir.file(QStringLiteral("other.bmp"));
        ASSERT_TRUE(solid(Qt::blue).save(other));
        // QFile::rename does not overwrite, so the old file has to go first. The new file then
        // stands under the old name.
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::rename(other, file));
    };
    const auto otherSize = [](const QString &file) {
        ASSERT_TRUE(solid(Qt::blue, 9, 9).save(file));
    };
    const Case cases[] = {
        {"rewritten, modification time restored", rewriteKeepingTime, QColor(Qt::blue)},
        {"replaced by another file", replaceByRename, QColor(Qt::blue)},
        {"rewritten at another size", otherSize, QColor(Qt::blue)},
    };
    // A fatal assertion inside one of the change functions leaves only that function, not this
    // loop; the trace names the case in the messages.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left a blue picture, so the file is made red again to give each case
        // the same start.
        ASSERT_TRUE(solid(Qt::red).save(m_file));
        QImage before;
        ASSERT_TRUE(LoadCachedPictureFile(m_file, before));
        ASSERT_EQ(colourOf(before), QColor(Qt::red));
        c.change(m_file);
        QImage after;
        ASSERT_TRUE(LoadCachedPictureFile(m_file, after));
        EXPECT_EQ(colourOf(after), c.expected);
    }
}

TEST_F(PictureCache, ARemovedOrBrokenFileLoadsNothing)
{
    QImage picture;
    ASSERT_TRUE(LoadCachedPictureFile(m_file, picture));
    ASSERT_TRUE(QFile::remove(m_file));
    // Starts with a colour that is not in the file, so that any write to the output on failure
    // would be seen.
    QImage gone = solid(Qt::green);
    EXPECT_FALSE(LoadCachedPictureFile(m_file, gone));
    EXPECT_EQ(colourOf(gone), QColor(Qt::green)) << "left untouched";

    ASSERT_TRUE(solid(Qt::red).save(m_file));
    // Loads the good picture once more so that a decoded copy may be cached when the file turns to
    // junk. The later failure shows that such a copy is not served in its place.
    ASSERT_TRUE(LoadCachedPictureFile(m_file, picture));
    QFile f(m_file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not a picture");
    // Closing flushes the text to disk before the cache looks at the file.
    f.close();
    EXPECT_FALSE(LoadCachedPictureFile(m_file, picture));
    EXPECT_FALSE(LoadCachedPictureFile(m_dir.path(), picture)) << "a folder";
}

TEST_F(PictureCache, StaysWithinItsByteBudgetDroppingTheLeastRecentlyUsed)
{
    // 64x64 ARGB pictures: 16 KiB each; room for three.
    SetPictureCacheLimit(3 * 16 * 1024);
    QList<QString> files;
    for (int i = 0; i < 4; ++i) {
        files.append(m_dir.file(QStringLiteral("big%1.png").arg(i)));
        ASSERT_TRUE(solid(Qt::red, 64, 64).save(files.last()));
    }
    QImage p0;
    ASSERT_TRUE(LoadCachedPictureFile(files[0], p0));
    QImage p;
    ASSERT_TRUE(LoadCachedPictureFile(files[1], p));
    ASSERT_TRUE(LoadCachedPictureFile(files[2], p));
    // A hit must also renew the entry. Otherwise files[0] would be the oldest and would be dropped
    // by the next load instead of files[1].
    ASSERT_TRUE(LoadCachedPictureFile(files[0], p)); // now the most recent
    ASSERT_TRUE(LoadCachedPictureFile(files[3], p)); // pushes out files[1]
    EXPECT_LE(PictureCacheBytes(), 3 * 16 * 1024);
    QImage again;
    ASSERT_TRUE(LoadCachedPictureFile(files[0], again));
    // The same key as the first load proves that the entry survived and was not decoded again.
    EXPECT_EQ(again.cacheKey(), p0.cacheKey());

    // A picture larger than the whole budget is used but not kept.
    SetPictureCacheLimit(1024);
    EXPECT_LE(PictureCacheBytes(), 1024);
    QImage a;
    QImage b;
    ASSERT_TRUE(LoadCachedPictureFile(files[0], a));
    ASSERT_TRUE(LoadCachedPictureFile(files[0], b));
    // Different keys mean that both loads decoded the file, although each of them succeeded.
    EXPECT_NE(a.cacheKey(), b.cacheKey());
}

TEST_F(PictureCache, DataPicturesAreKeptByTheirBytes)
{
    // Each call encodes into a new byte array, so a shared result for the two red pictures can
    // come only from equal contents, not from an equal address.
    const auto png = [](Qt::GlobalColor colour) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        solid(colour).save(&buffer, "PNG");
        return bytes;
    };
    QImage red1;
    QImage red2;
    QImage blue;
    ASSERT_TRUE(LoadCachedPictureData(png(Qt::red), "png", red1));
    ASSERT_TRUE(LoadCachedPictureData(png(Qt::red), "png", red2));
    ASSERT_TRUE(LoadCachedPictureData(png(Qt::blue), "png", blue));
    EXPECT_EQ(red1.cacheKey(), red2.cacheKey());
    EXPECT_EQ(colourOf(blue), QColor(Qt::blue));
    QImage none;
    EXPECT_FALSE(LoadCachedPictureData("junk", "png", none));
}

// The configuration's picture elements go through the cache, and see a
// changed file.
TEST_F(PictureCache, PictureElementsSeeAChangedFile)
{
    // The relative path is resolved against the folder passed to each load. No object list is
    // needed, since the element refers to no object.
    xml::Document doc = test::parse(
        QStringLiteral("<img><path type='relative'>p.bmp</path></img>"));
    const xml::Node img = xml::Root(doc);
    QImage first;
    QImage second;
    ASSERT_TRUE(LoadPictureFromNode(img, first, m_dir.path(), xml::Node()));
    ASSERT_TRUE(LoadPictureFromNode(img, second, m_dir.path(), xml::Node()));
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    // The blue bitmap has the same length as the red one, so a changed size cannot be what gives
    // it away.
    ASSERT_TRUE(solid(Qt::blue).save(m_file));
    QImage third;
    ASSERT_TRUE(LoadPictureFromNode(img, third, m_dir.path(), xml::Node()));
    EXPECT_EQ(colourOf(third), QColor(Qt::blue));
}

} // namespace
