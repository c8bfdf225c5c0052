// The web-picture driver: pictures fetched from a loopback server into icons,
// animated on request, reloaded and changed by command.
#include "intdrivers/webpicture/drvwebpic.h"
#include "intdrivers/webpicture/webpicture.h"

#include "core/common/waits.h"
#include "support/hangguard.h"
#include "tests/intdrivers/iconfixture.h"
#include "tests/intdrivers/pumpuntil.h"
#include "tests/intdrivers/loopbackhttp.h"
#include "tests/intdrivers/slowjpeg.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>

using namespace korvel;
using namespace korvel::test;

namespace {

QByteArray Png(QColor color, QSize size = {8, 8})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 1 x 1 GIF of two frames, red then blue, looping.
QByteArray TwoFrameGif()
{
    static const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,       // screen, 2 colours
        0xFF, 0, 0, 0, 0, 0xFF,                                      // red, blue
        0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0,
        0x21, 0xF9, 4, 0, 5, 0, 0, 0,                                // 50 ms
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0,        // pixel 0
        0x21, 0xF9, 4, 0, 5, 0, 0, 0,
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0,        // pixel 1
        0x3B,
    };
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

bool IsRgb(const QImage &image, QRgb rgb)
{
    return !image.isNull() && (image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF) == rgb;
}

class DrvWebPicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(http.listening());
        http.route("/red.png", {200, Png(Qt::red), 0, "image/png"});
        http.route("/green.png", {200, Png(Qt::green), 0, "image/png"});
        http.route("/anim.gif", {200, TwoFrameGif(), 0, "image/gif"});
    }

    bool run(const QString &data)
    {
        QStringList from, to;
        return driver.ExecuteCmd(QStringLiteral("webpic"), xml::Root(parse(data)), from, to);
    }
    bool create(TTheIcon *icon, const QString &custom)
    {
        QStringList from, to;
        const xml::Document d = Notice(icon, "create", custom.isNull() ? nullptr : custom.toUtf8().constData());
        return driver.ExecuteCmd(QStringLiteral("webpic"), xml::Root(d), from, to);
    }
    static TWebPicture *picture(TTheIcon *icon) { return qobject_cast<TWebPicture *>(icon->GuestObj.data()); }

    HangGuard guard{std::chrono::seconds(20)};
    LoopbackHttp http;
    IconScreen icons;
    TDrvWebPic driver{xml::Node(), icons.screen};
};

} // namespace

TEST_F(DrvWebPicTest, PictureFromTheWebFillsTheIcon)
{
    TTheIcon *icon = icons.add(QStringLiteral("pic"), QStringLiteral("webpic"), {120, 80});
    ASSERT_TRUE(create(icon, QStringLiteral("<url>%1</url>").arg(http.url("/red.png"))));
    TWebPicture *pic = picture(icon);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->geometry(), icon->rect());
    ASSERT_TRUE(PumpUntil([&] { return !pic->CurrentImage().isNull(); }));
    // Stretched over the whole control.
    const QImage shown = pic->grab().toImage();
    EXPECT_EQ(shown.pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown.pixel(118, 78) & 0xFFFFFF, 0xFF0000u);

    // Reload fetches the same address again.
    EXPECT_TRUE(run("<data><action>reload</action><id>PIC</id></data>"));
    EXPECT_TRUE(PumpUntil([&] { return http.hits("/red.png") == 2; }));

    EXPECT_TRUE(run(QStringLiteral("<data><action>changepic</action><id>pic</id><url>%1</url></data>")
                        .arg(http.url("/green.png"))));
    EXPECT_TRUE(PumpUntil([&] { return IsRgb(pic->CurrentImage(), 0x00FF00); }));

    // An address that fails leaves the control without a picture.
    EXPECT_TRUE(run(QStringLiteral("<data><action>changepic</action><id>pic</id><url>%1</url></data>")
                        .arg(http.url("/missing.png"))));
    EXPECT_TRUE(PumpUntil([&] { return pic->CurrentImage().isNull(); }));
}

TEST_F(DrvWebPicTest, AnimationOnlyWhenAsked)
{
    TTheIcon *icon = icons.add(QStringLiteral("pic"), QStringLiteral("webpic"));
    ASSERT_TRUE(create(icon, QStringLiteral("<animate>T</animate><url>%1</url>").arg(http.url("/anim.gif"))));
    TWebPicture *pic = picture(icon);
    ASSERT_TRUE(pic);
    ASSERT_TRUE(PumpUntil([&] { return pic->IsAnimating(); }));
    // Both frames come round.
    EXPECT_TRUE(PumpUntil([&] { return IsRgb(pic->CurrentImage(), 0xFF0000); }));
    EXPECT_TRUE(PumpUntil([&] { return IsRgb(pic->CurrentImage(), 0x0000FF); }));

    // changepic without animate turns animation off.
    EXPECT_TRUE(run(QStringLiteral("<data><action>changepic</action><id>pic</id><url>%1</url></data>")
                        .arg(http.url("/anim.gif"))));
    EXPECT_FALSE(pic->Animate());
    ASSERT_TRUE(PumpUntil([&] { return http.hits("/anim.gif") == 2 && !pic->CurrentImage().isNull(); }));
    EXPECT_FALSE(pic->IsAnimating());
    EXPECT_TRUE(IsRgb(pic->CurrentImage(), 0xFF0000));
}

TEST_F(DrvWebPicTest, CreateNoticesAndUnusableIcons)
{
    TTheIcon *icon = icons.add(QStringLiteral("pic"), QStringLiteral("webpic"));
    TTheIcon *video = icons.add(QStringLiteral("tv"), QStringLiteral("video"));
    video->GuestObj = new TWebPicture(video);

    ASSERT_TRUE(create(icon, QString()));
    QPointer<TWebPicture> first = picture(icon);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Url().isEmpty());
    EXPECT_TRUE(first->CurrentImage().isNull());
    ASSERT_TRUE(create(icon, QStringLiteral("<url>%1</url>").arg(http.url("/red.png"))));
    EXPECT_FALSE(first);
    EXPECT_EQ(icon->findChildren<TWebPicture *>().size(), 1);

    EXPECT_FALSE(create(nullptr, QString()));
    EXPECT_TRUE(run("<data><type>objectchange</type><changetype>resize</changetype><form>0</form></data>"));
    // Served by another driver, not on screen, unknown actions.
    EXPECT_FALSE(run("<data><action>reload</action><id>tv</id></data>"));
    EXPECT_FALSE(run("<data><action>reload</action><id>gone</id></data>"));
    EXPECT_FALSE(run("<data><action>zoom</action><id>pic</id></data>"));
    // Only web addresses are fetched.
    EXPECT_TRUE(run("<data><action>changepic</action><id>pic</id><url>file:///etc/hostname</url></data>"));
    SleepWithMessages(100);
    EXPECT_TRUE(picture(icon)->CurrentImage().isNull());
}

// A picture of 25 megapixels (a small file) is read away from the
// interface, at the size of its icon; a picture that comes later wins even
// when the earlier one is read last.
TEST_F(DrvWebPicTest, AHugePictureCostsTheInterfaceNothing)
{
    http.route("/huge.png", {200, Png(Qt::red, {5000, 5000}), 0, "image/png"});
    TTheIcon *icon = icons.add(QStringLiteral("pic"), QStringLiteral("webpic"), {160, 120});
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 largestGap = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        largestGap = std::max(largestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    beat.start(10);
    ASSERT_TRUE(create(icon, QStringLiteral("<url>%1</url>").arg(http.url("/huge.png"))));
    TWebPicture *pic = picture(icon);
    ASSERT_TRUE(pic);
    ASSERT_TRUE(PumpUntil([&] { return IsRgb(pic->CurrentImage(), 0xFF0000); }, 15000));
    EXPECT_EQ(pic->CurrentImage().size(), QSize(160, 120));
    EXPECT_LT(largestGap, 150) << "the interface stood still";

    // Changed before the huge one is read: the small one stays.
    EXPECT_TRUE(run("<data><action>reload</action><id>pic</id></data>"));
    ASSERT_TRUE(PumpUntil([&] { return http.hits("/huge.png") == 2; }));
    EXPECT_TRUE(run(QStringLiteral("<data><action>changepic</action><id>pic</id><url>%1</url></data>")
                        .arg(http.url("/green.png"))));
    ASSERT_TRUE(PumpUntil([&] { return IsRgb(pic->CurrentImage(), 0x00FF00); }));
    SleepWithMessages(1500);
    EXPECT_TRUE(IsRgb(pic->CurrentImage(), 0x00FF00));
}

// Each read of a picture ends within its time, refuses a picture larger
// than its limit before reading it, and stops soon once abandoned.
TEST(PictureDecode, ReadsAreBoundedInTimeAndSize)
{
    HangGuard guard{std::chrono::seconds(60)};
    struct Case
    {
        const char *name;
        QByteArray bytes;
        TDecodeLimits limits;
        int abandonAfterMs;
    };
    const QByteArray slow = SlowProgressiveJpeg(8000, 2000);
    const Case cases[] = {
        {"too slow", slow, {300, qint64(8192) * 8192}, -1},
        {"too large", slow, {60000, qint64(7999) * 7999}, -1},
        {"abandoned", slow, {60000, qint64(8192) * 8192}, 300},
    };
    for (const Case &c : cases) {
        std::atomic<bool> abandoned{false};
        QElapsedTimer clock;
        clock.start();
        const TDecodedPicture decoded = DecodePicture(c.bytes, {160, 120}, c.limits, [&] {
            if (c.abandonAfterMs >= 0 && clock.elapsed() >= c.abandonAfterMs)
                abandoned = true;
            return abandoned.load();
        });
        EXPECT_TRUE(decoded.image.isNull()) << c.name;
        EXPECT_LT(clock.elapsed(), 5000) << c.name;
    }
    // Within its limits the same kind of picture is read.
    const TDecodedPicture small = DecodePicture(SlowProgressiveJpeg(64, 3), {32, 32}, TDecodeLimits());
    EXPECT_EQ(small.image.size(), QSize(32, 32));
}

// Pictures freed, replaced and reloaded while they are read: no result ever
// reaches a picture that is gone or a newer address, and the reads that
// were abandoned do not go on.
TEST_F(DrvWebPicTest, APictureGoneOrReplacedWhileItIsReadIsNeverReached)
{
    http.route("/slow.jpg", {200, SlowProgressiveJpeg(2000, 300), 0, "image/jpeg"});
    for (int round = 0; round < 6; ++round) {
        auto *gone = new TWebPicture;
        gone->resize(160, 120);
        gone->SetUrl(http.url("/slow.jpg"));
        ASSERT_TRUE(PumpUntil([&] { return http.hits("/slow.jpg") == round + 1; }));
        SleepWithMessages(100);
        delete gone;
    }
    TWebPicture kept;
    kept.resize(160, 120);
    int loads = 0;
    QObject::connect(&kept, &TWebPicture::loaded, [&] { ++loads; });
    kept.SetUrl(http.url("/slow.jpg"));
    ASSERT_TRUE(PumpUntil([&] { return http.hits("/slow.jpg") == 7; }));
    SleepWithMessages(100);
    kept.SetUrl(http.url("/green.png"));
    ASSERT_TRUE(PumpUntil([&] { return loads == 1; }, 15000));
    SleepWithMessages(3000);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(IsRgb(kept.CurrentImage(), 0x00FF00));
}
