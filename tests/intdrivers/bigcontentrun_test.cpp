// Whole runs of the program with big content from a loopback web server, the
// command engine's heartbeat measured: a feed whose descriptions are a
// megabyte each, shown in two icons one line a second, and a picture of
// 5000 x 5000 pixels reloaded again and again.
#include "main/korvelprocess.h"

#include "tests/intdrivers/loopbackhttp.h"
#include "tests/intdrivers/pumpuntil.h"
#include "tests/intdrivers/slowjpeg.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// The text content "-" is a placeholder in the icon. Further elements, such as the custom element
// of a web picture, go in through `more`, behind the text.
QByteArray icon(const char *id, int x, const QByteArray &more = {})
{
    return "<object id=\"" + QByteArray(id) + "\"><xpos>" + QByteArray::number(x)
           + "</xpos><ypos>1000</ypos><xwidth>9000</xwidth><ywidth>9000</ywidth><text><content>-</content></text>"
           + more + "</object>";
}

QByteArray configuration(const QByteArray &drivers, const QByteArray &objects, const QByteArray &firstList)
{
    // The menu refers to these three ids in every configuration, so each caller has to supply
    // objects named i1, i2 and pic, even where its test has no use for one of them.
    QByteArray entries;
    for (const char *id : {"i1", "i2", "pic"})
        entries += "<entry type=\"object\" id=\"e" + QByteArray(id) + "\"><ref>" + id + "</ref></entry>";
    // The first command list sets the mark "started", then starts the heartbeat, and only then
    // runs the test's own commands. RunFor waits for that mark, and the heartbeat is already going
    // when the test's load begins.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<kioskmode>True</kioskmode></screen><internaldriversettings>" + heartbeatDriver() + drivers
           + "</internaldriversettings><driversettings/></user_profile><objectlist>" + objects
           + "</objectlist><menulist><start>m</start><menu id=\"m\"><start>ei1</start>" + entries
           + "</menu></menulist>" + mark("firstcommandlist", "started", startHeartbeat() + firstList)
           + "</configuration>\n";
}

// An item whose description is a megabyte of formatted text.
QByteArray item(const QByteArray &title, char letter)
{
    // One paragraph is 49 bytes, so 25000 of them make 1,225,000. The CDATA section around them
    // hands the tags to the feed reader as text instead of XML elements.
    const QByteArray words = ("<p>" + QByteArray(7, letter) + " <b>bold</b> <ul><li>item</li></ul></p>").repeated(25000);
    return "<item><title>" + title + "</title><link>http://127.0.0.1/</link><description><![CDATA[" + words
           + "]]></description></item>";
}

// A single colour compresses to a small file, but decoded at 4 bytes a pixel it takes 100 MB. The
// transfer is therefore short and the work lies in decoding and scaling.
QByteArray HugePng()
{
    QImage image(5000, 5000, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs the configuration for `ms` after its first list began; the status log.
QString RunFor(const QByteArray &config, int ms)
{
    // Declared before the program object, so that the folder is removed only after that object is
    // gone.
    ScratchDir dir;
    const QString file = dir.write(QStringLiteral("big.qcfg"), config);
    Korvel korvel(dir);
    korvel.start({QStringLiteral("-c") + file});
    // The test's server answers only while the test handles its events.
    PumpUntil([&] { return korvel.status().contains(QStringLiteral("@started")) || !korvel.running(); }, 30000);
    // The time counts from the mark, so a slow start does not shorten the measured part. A program
    // that ends by itself cuts the wait short.
    PumpUntil([&] { return !korvel.running(); }, ms);
    korvel.terminate();
    // The log is read after the program has ended, so it also holds what was written during the
    // last moments.
    korvel.finish(20000);
    return korvel.status();
}

} // namespace

TEST(BigContentRun, AMegabyteFeedDescriptionInTwoIcons)
{
    LoopbackHttp server;
    ASSERT_TRUE(server.listening());
    // The first title is escaped twice: the XML reader turns it into "Caf&eacute; one", which
    // leaves an HTML entity for the program to handle.
    server.route(QStringLiteral("/feed"), {200, "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>"
                                                 + item("Caf&amp;eacute; one", 'a') + item("two", 'b')
                                                 + "</channel></rss>", 0, "application/rss+xml"});
    const QByteArray rss = "<driver name=\"rss\"><feed id=\"news\"><url id=\"u\">" + server.url(QStringLiteral("/feed")).toUtf8()
                           + "</url><object>i1</object><object>i2</object><showtime>1000</showtime></feed></driver>";
    const QString status = RunFor(configuration(rss, icon("i1", 1000) + icon("i2", 11000) + icon("pic", 21000), {}), 7000);
    // This feed sets no gettime, and a single request is expected however often its lines change
    // on the icons.
    EXPECT_EQ(server.hits(QStringLiteral("/feed")), 1);
    const qint64 stall = largestGap(status);
    std::printf("largest stall with the feed %lld ms\n", qlonglong(stall));
    // A negative result fails as well and prints the log, so the upper limit below cannot pass on
    // its own without a usable measurement.
    EXPECT_GE(stall, 0) << qPrintable(status);
    EXPECT_LT(stall, 500) << qPrintable(status);
}

// Feeds that take long to decode and read, fetched every 1.5 s, one
// icon each: the interface goes on meanwhile.
TEST(BigContentRun, FeedsSlowToReadFetchedAgainAndAgain)
{
    LoopbackHttp server;
    ASSERT_TRUE(server.listening());
    const auto rss = [](const char *encoding, const QByteArray &items) {
        return "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) + "\"?><rss version=\"2.0\"><channel>"
               + items + "</channel></rss>";
    };
    const auto one = [](const QByteArray &description) {
        return "<item><title>one</title><description>" + description + "</description></item>";
    };
    // 7 MB of bytes that run from 0x80 to 0xFF and start over. None of them is ASCII, so the
    // decoder meets an invalid byte at each position of the description.
    QByteArray unreadable(7 << 20, 0);
    for (qsizetype i = 0; i < unreadable.size(); ++i)
        unreadable[i] = char(0x80 + i % 128);
    // Here the number of elements is the load, not their size: 100000 items with a few bytes each.
    QByteArray items;
    for (int i = 0; i < 100000; ++i)
        items += "<item><title>t" + QByteArray::number(i) + "</title><description>d</description></item>";
    const struct {
        const char *path;
        // Each body burdens a different step: decoding the character set, building many items,
        // resolving a million character references, reading HTML markup, and coping with a
        // declared encoding that does not match the bytes.
        QByteArray body;
    } feeds[] = {
        // Bytes that the declared character set does not have.
        {"/charset", rss("us-ascii", one(unreadable))},
        {"/items", rss("utf-8", items)},
        {"/references", rss("utf-8", one(QByteArray("&#233;").repeated(1000000)))},
        {"/markup", rss("utf-8", one("<![CDATA[" + QByteArray("<p><b>x</b> <i>y</i></p>").repeated(150000) + "]]>"))},
        // Wide text declared, UTF-8 sent.
        {"/wide", rss("utf-16", one(QByteArray("caf\xC3\xA9 ").repeated(600000)))},
    };
    QByteArray drivers = "<driver name=\"rss\">";
    QByteArray objects;
    int x = 1000;
    for (const auto &feed : feeds) {
        server.route(QString::fromLatin1(feed.path), {200, feed.body, 0, "application/rss+xml"});
        // The path without its slash serves as the feed's id and as the id of the object that
        // shows it, so the two always match.
        const QByteArray id = QByteArray(feed.path).mid(1);
        drivers += "<feed id=\"" + id + "\"><url id=\"u\">" + server.url(QString::fromLatin1(feed.path)).toUtf8()
                   + "</url><object>" + id + "</object><gettime>1500</gettime><showtime>500</showtime></feed>";
        objects += icon(id.constData(), x);
        x += 6000;
    }
    drivers += "</driver>";
    const QString status = RunFor(configuration(drivers, objects + icon("i1", 1000) + icon("i2", 11000) + icon("pic", 21000), {}), 7000);
    // Seven seconds leave room for about four fetches at 1500 ms. Two are enough to show that a
    // slow read does not stop the next fetch, and a busy machine still passes.
    for (const auto &feed : feeds)
        EXPECT_GE(server.hits(QString::fromLatin1(feed.path)), 2) << feed.path;
    const qint64 stall = largestGap(status);
    std::printf("largest stall with the slow feeds %lld ms\n", qlonglong(stall));
    EXPECT_GE(stall, 0) << qPrintable(status);
    EXPECT_LT(stall, 500) << qPrintable(status);
}

namespace {

// A periodic timer that reloads the web picture of the icon "pic".
QByteArray ReloadPictureEvery(int ms)
{
    // The id in the command has to be that of the icon carrying the webpic element, otherwise the
    // reload does not concern the picture under test.
    return timerCommand("reload", ms,
                        "<command type=\"intdriver\"><driver>webpic</driver><data><action>reload</action><id>pic</id>"
                        "</data></command>",
                        true);
}

} // namespace

TEST(BigContentRun, AHugePictureReloadedAgainAndAgain)
{
    LoopbackHttp server;
    ASSERT_TRUE(server.listening());
    server.route(QStringLiteral("/huge.png"), {200, HugePng(), 0, "image/png"});
    const QByteArray picture = "<custom type=\"intdriver\"><driver>webpic</driver><url>"
                               + server.url(QStringLiteral("/huge.png")).toUtf8() + "</url></custom>";
    const QByteArray reload = ReloadPictureEvery(1500);
    const QString status = RunFor(configuration("<driver name=\"webpic\"/>", icon("i1", 1000) + icon("i2", 11000)
                                                    + icon("pic", 21000, picture), reload), 6500);
    // The 6500 ms hold four ticks of the 1500 ms timer. Three requests prove that the picture was
    // really loaded again during the measurement.
    EXPECT_GE(server.hits(QStringLiteral("/huge.png")), 3);
    const qint64 stall = largestGap(status);
    std::printf("largest stall with the picture %lld ms\n", qlonglong(stall));
    EXPECT_GE(stall, 0) << qPrintable(status);
    EXPECT_LT(stall, 300) << qPrintable(status);
}

// A progressive picture that takes minutes to read, reloaded again and
// again: the end of the program waits for none of the reads.
TEST(BigContentRun, APictureThatTakesLongToReadDoesNotHoldTheEnd)
{
    // RunFor is not used here because it ends the program itself, while this test has to choose
    // the moment and time the ending.
    LoopbackHttp server;
    ASSERT_TRUE(server.listening());
    server.route(QStringLiteral("/slow.jpg"), {200, SlowProgressiveJpeg(8000, 20000), 0, "image/jpeg"});
    const QByteArray picture = "<custom type=\"intdriver\"><driver>webpic</driver><url>"
                               + server.url(QStringLiteral("/slow.jpg")).toUtf8() + "</url></custom>";
    const QByteArray reload = ReloadPictureEvery(1000);
    ScratchDir dir;
    const QString file = dir.write(QStringLiteral("slow.qcfg"),
                                   configuration("<driver name=\"webpic\"/>", icon("i1", 1000) + icon("i2", 11000)
                                                     + icon("pic", 21000, picture), reload));
    Korvel korvel(dir);
    korvel.start({QStringLiteral("-c") + file});
    // Three requests mean that the picture has been asked for again while earlier reads, which
    // take far longer than the 1000 ms between reloads, are still going on.
    PumpUntil([&] { return server.hits(QStringLiteral("/slow.jpg")) >= 3 || !korvel.running(); }, 40000);
    // A program that has already ended would make the timing below meaningless.
    ASSERT_TRUE(korvel.running()) << qPrintable(korvel.status());
    // Two more seconds of event handling let the server deliver the latest answer, so that its
    // read can begin before the signal.
    PumpUntil([&] { return !korvel.running(); }, 2000);

    // The wait is longer than the 10 seconds allowed below, so a slow ending is still measured and
    // printed instead of only being cut off.
    const Korvel::Ending ending = korvel.endBySignal(30000);
    std::printf("the program ended %lld ms after SIGTERM\n", qlonglong(ending.ms));
    EXPECT_TRUE(ending.ended);
    EXPECT_LT(ending.ms, 10000);
}
