/*
 * Checks how a control fills itself with a picture: repeated, stretched, or drawn once at the top
 * left. Each test sets the mode and a generated picture, then compares a grab of the client with
 * pixels computed from the source. Where the control draws nothing, the client's grey must show.
 * The last test follows Rendered(), the composed picture, to see when it is built again.
 */
#include "screen/tiledimage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPalette>

#include <memory>

using namespace korvel;

namespace {

const QColor kBackground(Qt::darkGray);

// A picture whose every pixel differs from its neighbours, so a tile that
// starts in the wrong place or is cut wrongly shows.
QImage pattern(int width, int height)
{
    // 37 and 53 are odd, so red repeats only after 256 columns and green after 256 rows. Within
    // the sizes used here no two pixels are equal, and a shift by any distance is noticed.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, (x + y) % 2 ? 200 : 40));
    return image;
}

// Blocks of 10 x 10 pixels in four colours: red, green / blue, yellow.
QImage quadrants()
{
    QImage image(20, 20, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 10, 10, Qt::red);
    p.fillRect(10, 0, 10, 10, Qt::green);
    p.fillRect(0, 10, 10, 10, Qt::blue);
    p.fillRect(10, 10, 10, 10, Qt::yellow);
    return image;
}

class TiledImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_client = std::make_unique<QWidget>();
        QPalette palette = m_client->palette();
        palette.setColor(QPalette::Window, kBackground);
        m_client->setPalette(palette);
        m_client->setAutoFillBackground(true);
        m_client->resize(100, 50);
        m_image = new TTiledImage(m_client.get());
        m_image->setGeometry(0, 0, 100, 50);
        m_client->show();
    }
    // QImage's == also compares the formats, so the grab is brought to the RGB32 of the generated
    // pictures.
    QImage shot() const { return m_client->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<QWidget> m_client;
    TTiledImage *m_image = nullptr;
};

TEST_F(TiledImageTest, TilesFromTheTopLeftIncludingPartialTiles)
{
    const QImage picture = pattern(30, 20); // 100 x 50: 3 1/3 by 2 1/2 tiles
    m_image->setPicture(QPixmap::fromImage(picture));
    ASSERT_TRUE(m_image->Tiled()) << "tiled is the default";
    const QImage got = shot();
    int wrong = 0;
    // Pixel (95, 45) must equal source pixel (5, 5), which lies in a cut tile. Counting the
    // mismatches gives one message instead of up to 5000.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            wrong += got.pixel(x, y) != picture.pixel(x % 30, y % 20);
    EXPECT_EQ(wrong, 0);
}

TEST_F(TiledImageTest, PictureLargerThanTheWindowIsCut)
{
    const QImage picture = pattern(160, 90);
    m_image->setPicture(QPixmap::fromImage(picture));
    EXPECT_EQ(shot(), picture.copy(0, 0, 100, 50));
}

TEST_F(TiledImageTest, StretchedOverTheWholeControl)
{
    m_image->resize(100, 50);
    m_image->setTiled(false);
    m_image->setStretch(true);
    m_image->setPicture(QPixmap::fromImage(quadrants()));
    const QImage got = shot();
    // 20 x 20 grows to 100 x 50, so the colours meet at x = 50 and y = 25. The points keep well
    // away from there, where smoothing could mix them.
    EXPECT_EQ(got.pixelColor(10, 5), QColor(Qt::red));
    EXPECT_EQ(got.pixelColor(90, 5), QColor(Qt::green));
    EXPECT_EQ(got.pixelColor(10, 45), QColor(Qt::blue));
    EXPECT_EQ(got.pixelColor(90, 45), QColor(Qt::yellow));
}

TEST_F(TiledImageTest, NeitherTiledNorStretchedDrawsOnceAtTheTopLeft)
{
    m_image->setTiled(false);
    m_image->setPicture(QPixmap::fromImage(quadrants()));
    const QImage got = shot();
    EXPECT_EQ(got.copy(0, 0, 20, 20), quadrants());
    // Tiling would put red here, as 25 % 20 = 5 falls in the red block; the same holds for (5,
    // 25).
    EXPECT_EQ(got.pixelColor(25, 5), kBackground);
    EXPECT_EQ(got.pixelColor(5, 25), kBackground);
}

TEST_F(TiledImageTest, NoPictureDrawsNothing)
{
    for (const bool tiled : {true, false}) {
        m_image->setTiled(tiled);
        m_image->setPicture(QPixmap());
        // Without a picture nothing is composed in either mode, rather than an empty pixmap of the
        // control's size.
        EXPECT_TRUE(m_image->Rendered().isNull());
        const QImage got = shot();
        EXPECT_EQ(got.pixelColor(0, 0), kBackground);
        EXPECT_EQ(got.pixelColor(99, 49), kBackground);
    }
}

TEST_F(TiledImageTest, ComposedOncePerSizeAndMode)
{
    m_image->setPicture(QPixmap::fromImage(pattern(30, 20)));
    // Equal cache keys mean the same pixmap data, so a changed key shows that the picture was
    // composed again.
    const qint64 first = m_image->Rendered().cacheKey();
    shot();
    EXPECT_EQ(m_image->Rendered().cacheKey(), first) << "a repaint must reuse the composed picture";

    m_image->resize(80, 40);
    const QPixmap resized = m_image->Rendered();
    EXPECT_NE(resized.cacheKey(), first);
    EXPECT_EQ(resized.size(), QSize(80, 40));

    m_image->setTiled(false);
    EXPECT_NE(m_image->Rendered().cacheKey(), resized.cacheKey());
}

} // namespace
