// The video driver: a small MJPEG video made by the test plays inside an
// icon, and the commands start, pause, resume, stop and change it.
#include "intdrivers/video/drvvideo.h"
#include "intdrivers/video/videoview.h"

#include "core/common/waits.h"
#include "support/hangguard.h"
#include "support/testsupport.h"
#include "tests/intdrivers/iconfixture.h"
#include "tests/intdrivers/pumpuntil.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QPointer>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// RIFF chunks of an AVI file.
QByteArray Chunk(const char *id, const QByteArray &body)
{
    // The size field is filled in once the placeholder is there, and it counts the body alone. A
    // 3-byte body gives 4 + 4 + 3 + 1 = 12 bytes with a size field of 3: the padding byte keeps
    // the next chunk on an even offset and must stay uncounted.
    QByteArray c(id, 4);
    c += QByteArray(4, 0);
    qToLittleEndian<quint32>(quint32(body.size()), c.data() + 4);
    c += body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

// The list type is part of the chunk's body, so the stored size is the length of the contents plus
// 4.
QByteArray List(const char *type, const QByteArray &body)
{
    return Chunk("LIST", QByteArray(type, 4) + body);
}

// Packs the values one after another as 32-bit little-endian numbers, whatever the byte order of
// the machine running the test.
QByteArray Words(std::initializer_list<quint32> words)
{
    QByteArray b(int(words.size()) * 4, 0);
    int i = 0;
    for (quint32 w : words)
        qToLittleEndian<quint32>(w, b.data() + 4 * i++);
    return b;
}

// Reading little-endian mirrors the write in Words, so the four characters land in the file in
// their written order. The string needs at least four characters.
quint32 FourCC(const char *s) { return qFromLittleEndian<quint32>(s); }

// A video of `frames` frames of one colour, 10 frames a second, as Motion
// JPEG in an AVI file.
QByteArray MakeVideo(QColor color, int frames, QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // The picture is compressed once, and the same bytes serve as every frame.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);

    const quint32 w = quint32(size.width()), h = quint32(size.height());
    // 100000 is the microseconds per frame, which must agree with the rate of 10 over a scale of 1
    // in the stream header below.
    const QByteArray avih = Chunk("avih", Words({100000, 0, 0, 0x10, quint32(frames), 0, 1,
                                                 quint32(jpeg.size()), w, h, 0, 0, 0, 0}));
    QByteArray strh = Words({FourCC("vids"), FourCC("MJPG"), 0, 0, 0, 1, 10, 0, quint32(frames),
                             quint32(jpeg.size()), 0xFFFFFFFF, 0});
    // The twelve words above take 48 bytes. These 8 more hold the frame rectangle as four 16-bit
    // values, so right and bottom lie at offsets 52 and 54 and can be written only after this
    // append.
    strh += QByteArray(8, 0);
    qToLittleEndian<quint16>(quint16(w), strh.data() + 52);
    qToLittleEndian<quint16>(quint16(h), strh.data() + 54);
    // The length 4 is passed explicitly because the bytes contain zeros, which would otherwise end
    // the string. The parts add up to 12 + 4 + 24 = 40 bytes, the size given in the first word.
    const QByteArray strf = Chunk("strf", Words({40, w, h}) + QByteArray("\x01\x00\x18\x00", 4)
                                              + Words({FourCC("MJPG"), w * h * 3, 0, 0, 0, 0}));
    const QByteArray hdrl = List("hdrl", avih + List("strl", Chunk("strh", strh) + strf));

    QByteArray movi;
    QByteArray idx;
    for (int i = 0; i < frames; ++i) {
        // The index entry comes before its chunk is appended, since the offset is where that chunk
        // will start, counted from the "movi" type. With a JPEG of 701 bytes the first offset is 4
        // and the second 4 + 710 = 714, padding included, while the entry's length stays 701.
        idx += Words({FourCC("00dc"), 0x10, quint32(4 + movi.size()), quint32(jpeg.size())});
        movi += Chunk("00dc", jpeg);
    }
    const QByteArray body = QByteArray("AVI ") + hdrl + List("movi", movi) + Chunk("idx1", idx);
    return Chunk("RIFF", body);
}

// Members are built in declaration order and destroyed in reverse: the driver takes the screen of
// icons, so icons must stay declared before it.
class DrvVideoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        redVideo = dir.write(QStringLiteral("red.avi"), MakeVideo(Qt::red, 30));
        blueVideo = dir.write(QStringLiteral("blue.avi"), MakeVideo(Qt::blue, 30));
    }

    bool run(const xml::Document &data)
    {
        QStringList from, to;
        return driver.ExecuteCmd(QStringLiteral("video"), xml::Root(data), from, to);
    }
    // The id and extra go into the XML unescaped, so extra has to be well-formed elements. The
    // result is the driver's own answer to the command.
    bool action(const QString &action, const QString &id, const QString &extra = QString())
    {
        return run(parse(QStringLiteral("<data><action>%1</action><id>%2</id>%3</data>").arg(action, id, extra)));
    }
    // Null when the guest object is missing or is no TVideoView, so tests assert the result before
    // using it.
    TVideoView *player(TTheIcon *icon) { return qobject_cast<TVideoView *>(icon->GuestObj.data()); }

    HangGuard guard{std::chrono::seconds(40)};
    ScratchDir dir;
    QString redVideo, blueVideo;
    IconScreen icons;
    TDrvVideo driver{xml::Node(), icons.screen};
};

// JPEG and video colour conversion shift the values, so each channel may be off by up to 59.
// Against pure red, (200, 30, 30) passes and (190, 0, 0) fails, being 65 away.
bool Near(QRgb p, QColor c)
{
    return qAbs(qRed(p) - c.red()) < 60 && qAbs(qGreen(p) - c.green()) < 60 && qAbs(qBlue(p) - c.blue()) < 60;
}

} // namespace

TEST_F(DrvVideoTest, PlaysInTheIconAndObeysTheCommands)
{
    TTheIcon *icon = icons.add(QStringLiteral("tv"), QStringLiteral("video"), {160, 120});
    const QString custom = QStringLiteral("<fileorurl>%1</fileorurl><autostart>T</autostart><audio>F</audio>").arg(redVideo);
    ASSERT_TRUE(run(Notice(icon, "create", custom.toUtf8().constData())));
    TVideoView *view = player(icon);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), icon);
    EXPECT_EQ(view->size(), QSize(160, 120));
    EXPECT_FALSE(view->Audio());

    ASSERT_TRUE(PumpUntil([&] { return view->LastFrame().isValid(); })) << "no frame arrived";
    const QImage shown = view->grab().toImage();
    EXPECT_TRUE(Near(shown.pixel(80, 60), Qt::red)) << std::hex << shown.pixel(80, 60);
    // The starting video hands the foreground back to the main window.
    EXPECT_TRUE(PumpUntil([&] { return icons.frontRequests > 0; }, 2000));

    ASSERT_TRUE(PumpUntil([&] { return view->IsPlaying(); }));
    // The id matches without regard to letter case. The second pause below is refused because the
    // video is already paused.
    EXPECT_TRUE(action("pause", "TV"));
    EXPECT_TRUE(view->IsPaused());
    EXPECT_FALSE(action("pause", "tv"));
    const int started = icons.frontRequests;
    EXPECT_TRUE(action("resume", "tv"));
    EXPECT_TRUE(PumpUntil([&] { return view->IsPlaying(); }));
    // A request that should not come cannot be waited for, so messages run for a while before the
    // count is compared.
    SleepWithMessages(300);
    EXPECT_EQ(icons.frontRequests, started) << "a resume is no start";
    EXPECT_TRUE(action("stop", "tv"));
    EXPECT_TRUE(PumpUntil([&] { return !view->IsPlaying(); }));
    // Stopping a stopped video still succeeds, whereas resuming it does not.
    EXPECT_TRUE(action("stop", "tv"));
    EXPECT_FALSE(action("resume", "tv"));

    // A new video without autostart stays stopped.
    EXPECT_TRUE(action("changevideo", "tv", QStringLiteral("<fileorurl>%1</fileorurl>").arg(blueVideo)));
    EXPECT_EQ(view->FileOrUrl(), blueVideo);
    SleepWithMessages(200);
    EXPECT_FALSE(view->IsPlaying());
    EXPECT_TRUE(action("play", "tv"));
    ASSERT_TRUE(PumpUntil([&] {
        return view->LastFrame().isValid() && Near(view->grab().toImage().pixel(80, 60), Qt::blue);
    }));
    EXPECT_TRUE(PumpUntil([&] { return icons.frontRequests > started; }, 2000)) << "a new start";
}

TEST_F(DrvVideoTest, CommandsNeverWaitForTheMediaBackEnd)
{
    // The media back end takes a few hundred milliseconds to stop a playing
    // video and a second to leave media it could not play; the user
    // interface waits for neither.
    const QString broken = dir.write(QStringLiteral("broken.avi"), "no video at all");
    TTheIcon *icon = icons.add(QStringLiteral("tv"), QStringLiteral("video"), {160, 120});
    const QString custom = QStringLiteral("<fileorurl>%1</fileorurl><autostart>T</autostart><audio>F</audio>").arg(redVideo);
    ASSERT_TRUE(run(Notice(icon, "create", custom.toUtf8().constData())));
    TVideoView *view = player(icon);
    ASSERT_TRUE(view);
    const auto shows = [&](QColor color) {
        return PumpUntil([&] {
            return view->LastFrame().isValid() && Near(view->grab().toImage().pixel(80, 60), color);
        });
    };
    ASSERT_TRUE(shows(Qt::red));

    QStringList slow;
    // Slow commands are collected instead of failing at once, so the final check names each one
    // that took over 150 ms.
    const auto timed = [&](const QString &name, const QString &extra) {
        QElapsedTimer clock;
        clock.start();
        const bool ok = action(name, QStringLiteral("tv"), extra);
        if (clock.elapsed() > 150)
            slow << QStringLiteral("%1 %2 ms").arg(name).arg(clock.elapsed());
        return ok;
    };
    const QString change = QStringLiteral("<fileorurl>%1</fileorurl><autostart>T</autostart>");
    EXPECT_TRUE(timed(QStringLiteral("changevideo"), change.arg(blueVideo)));
    ASSERT_TRUE(shows(Qt::blue));
    EXPECT_TRUE(timed(QStringLiteral("stop"), QString()));
    EXPECT_TRUE(timed(QStringLiteral("changevideo"), change.arg(broken)));
    // The back end reports in its own time that it cannot play the file.
    EXPECT_TRUE(PumpUntil([&] { return !action(QStringLiteral("play"), QStringLiteral("tv")); }));
    EXPECT_TRUE(timed(QStringLiteral("changevideo"), change.arg(redVideo)));
    ASSERT_TRUE(shows(Qt::red));
    EXPECT_TRUE(timed(QStringLiteral("pause"), QString()));
    EXPECT_TRUE(timed(QStringLiteral("stop"), QString()));
    EXPECT_TRUE(slow.isEmpty()) << slow.join(u',').toStdString();
}

TEST_F(DrvVideoTest, AspectRatioKeptOnRequest)
{
    // A wide video in a square icon: boxed, the bands above and below black.
    const QString wide = dir.write(QStringLiteral("wide.avi"), MakeVideo(Qt::green, 30, QSize(128, 32)));
    TTheIcon *icon = icons.add(QStringLiteral("box"), QStringLiteral("video"), {100, 100});
    const QString custom = QStringLiteral("<fileorurl>%1</fileorurl><autostart>yes</autostart>"
                                          "<keepaspect>T</keepaspect>").arg(wide);
    ASSERT_TRUE(run(Notice(icon, "create", custom.toUtf8().constData())));
    TVideoView *view = player(icon);
    ASSERT_TRUE(view);
    ASSERT_TRUE(PumpUntil([&] { return view->LastFrame().isValid(); }));
    QImage shown = view->grab().toImage();
    // At 4:1 the video fills 100 x 25 of the 100 x 100 icon, roughly rows 37 to 62. Row 50 is
    // therefore picture and row 5 is band.
    EXPECT_TRUE(Near(shown.pixel(50, 50), Qt::green));
    EXPECT_TRUE(Near(shown.pixel(50, 5), Qt::black));
    view->SetKeepAspect(false);
    // No messages run between the switch and this grab, so the new setting must show in the very
    // next painting.
    shown = view->grab().toImage();
    EXPECT_TRUE(Near(shown.pixel(50, 5), Qt::green));
}

TEST_F(DrvVideoTest, CreateNoticesAndUnusableIcons)
{
    TTheIcon *icon = icons.add(QStringLiteral("tv"), QStringLiteral("video"));
    TTheIcon *other = icons.add(QStringLiteral("pic"), QStringLiteral("webpic"));
    other->GuestObj = new QWidget(other);

    // Without custom: a player with its own defaults that plays nothing.
    ASSERT_TRUE(run(Notice(icon, "create", nullptr)));
    // The QPointer turns null when its player is deleted, which shows below that the second create
    // destroys the old one before returning.
    QPointer<TVideoView> first = player(icon);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->FileOrUrl().isEmpty());
    EXPECT_FALSE(action("play", "tv"));

    // A second create replaces the first player.
    ASSERT_TRUE(run(Notice(icon, "create", "<fileorurl>x.avi</fileorurl>")));
    EXPECT_FALSE(first);
    EXPECT_EQ(icon->findChildren<TVideoView *>().size(), 1);
    EXPECT_TRUE(action("stop", "tv"));
    // A video file that does not exist cannot start.
    EXPECT_FALSE(action("play", "tv"));
    EXPECT_FALSE(action("changevideo", "tv", QStringLiteral("<fileorurl>%1</fileorurl><autostart>T</autostart>")
                                                  .arg(dir.file(QStringLiteral("none.avi")))));

    EXPECT_FALSE(run(Notice(nullptr, "create", nullptr)));
    // Notices other than create are acknowledged, even a destroy without an icon.
    EXPECT_TRUE(run(Notice(icon, "resize", nullptr)));
    EXPECT_TRUE(run(Notice(nullptr, "destroy", nullptr)));
    // Icons served by another driver, not on screen, or without a player.
    EXPECT_FALSE(action("stop", "pic"));
    EXPECT_FALSE(action("stop", "gone"));
    EXPECT_FALSE(action("changevideo", "gone"));
    EXPECT_FALSE(action("rewind", "tv"));
    QStringList from, to;
    EXPECT_TRUE(driver.ExecuteCmd(QString(), xml::Root(parse("<data/>")), from, to));
    EXPECT_FALSE(driver.ExecuteCmd(QStringLiteral("video"), xml::Node(), from, to));
}
