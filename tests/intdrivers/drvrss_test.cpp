// The news-feed driver against feeds served on loopback: the first fetch at
// creation, a failing and a slow feed, the lines cycling through the icons,
// custom icons, the formatted-line variable and the dump.
#include "intdrivers/news/drvrss.h"

#include "core/common/waits.h"
#include "core/config/maskedtext.h"
#include "intdrivers/news/rssobject.h"
#include "support/hangguard.h"
#include "support/testsupport.h"
#include "tests/intdrivers/iconfixture.h"
#include "tests/intdrivers/pumpuntil.h"
#include "tests/intdrivers/loopbackhttp.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

namespace {

QByteArray Rss(const QStringList &titles)
{
    QByteArray doc = "<?xml version=\"1.0\"?><rss><channel>";
    for (const QString &t : titles)
        doc += QStringLiteral("<item><title>%1</title><link>http://x.invalid/%1</link>"
                              "<description>About %1</description></item>")
                   .arg(t)
                   .toUtf8();
    return doc + "</channel></rss>";
}

// Serves feeds on loopback and builds a driver over a set of test icons. The driver fetches while
// it is being created, so a test must set its routes, limits and icons before it calls make().
class DrvRssTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(http.listening());
        http.route("/news", {200, Rss({"One", "Two", "Three"})});
        http.route("/more", {200, Rss({"Four"})});
        http.route("/broken", {500, "no feed today"});
        // Two separate limits: how long one request may take, and how long creation waits for the
        // first fetches. The tests of slow feeds lower one of them at a time.
        limits.get.timeoutMs = 2000;
        limits.startWaitMs = 4000;
    }

    std::unique_ptr<TDrvRSS> make(const QString &feeds)
    {
        // The document is a member because the driver is given a node inside it; as a local it
        // would be gone when make() returns.
        settingsDoc = parse(QStringLiteral("<driver name=\"rss\">%1</driver>").arg(feeds));
        return std::make_unique<TDrvRSS>(xml::Root(settingsDoc), icons.screen, limits);
    }

    // Builds one feed element. All four texts are put in by a single arg call, so a percent sign
    // inside one of them is not taken for a placeholder. With both times at 0, the tests step
    // through the lines and fetch again by hand.
    QString feed(const QString &id, const QString &urls, const QString &objects,
                 const QString &extra = QString()) const
    {
        // The first child of a name counts, so `extra` overrides the rest.
        return QStringLiteral("<feed id=\"%1\">%2%3%4<emptytext>Nothing for %1</emptytext>"
                              "<showtime>0</showtime><gettime>0</gettime></feed>")
            .arg(id, urls, objects, extra);
    }
    // The id given here comes back as the ID of every line fetched from this address.
    QString url(const QString &id, const QString &path) const
    {
        return QStringLiteral("<url id=\"%1\">%2</url>").arg(id, http.url(path));
    }

    bool run(TDrvRSS &driver, const xml::Document &data)
    {
        QStringList from, to;
        return driver.ExecuteCmd(QStringLiteral("rss"), xml::Root(data), from, to);
    }

    // Declared first and therefore destroyed last, so it still stands while the server and the
    // icons are taken down.
    HangGuard guard{std::chrono::seconds(20)};
    LoopbackHttp http;
    IconScreen icons;
    TFeedLimits limits;
    xml::Document settingsDoc;
};

} // namespace

TEST_F(DrvRssTest, CreationFetchesEveryFeedOnceAndShowsItsFirstLine)
{
    // The icons' names differ in case from the feed's object entries, and one entry sits inside a
    // group: both must still be found.
    TTheIcon *a = icons.add("A");
    TTheIcon *a2 = icons.add("a2");
    TTheIcon *b = icons.add("B");
    auto driver = make(feed("news", url("n", "/news") + url("m", "/more"),
                            "<object>a</object><group><object>A2</object></group>")
                       + feed("broken", url("x", "/broken"), "<object>b</object>")
                       + QStringLiteral("<feed><url>%1</url></feed>").arg(http.url("/noid")));

    EXPECT_EQ(a->IconText(), QStringLiteral("<b>One:</b>About One"));
    EXPECT_EQ(a2->IconText(), a->IconText());
    // A failed fetch shows the feed's empty text.
    EXPECT_EQ(b->IconText(), QStringLiteral("Nothing for broken"));
    // One request for each address: creation fetches once and does not repeat it, even for a feed
    // with two addresses.
    EXPECT_EQ(http.hits("/news"), 1);
    EXPECT_EQ(http.hits("/more"), 1);
    // A feed without id is no feed.
    EXPECT_EQ(http.hits("/noid"), 0);
    // A feed without an id was configured above, yet an empty id must not find it.
    EXPECT_EQ(driver->FindRSSFeed(QString()), nullptr);

    TRSSObject *news = driver->FindRSSFeed(QStringLiteral("NEWS"));
    ASSERT_TRUE(news);
    // Three lines from /news and one from /more, joined in the order of the addresses, so the line
    // at index 3 carries the id m.
    ASSERT_EQ(news->RSSLineList.Count(), 4);
    EXPECT_EQ(news->RSSLineList.At(3).ID, QStringLiteral("m"));
}

TEST_F(DrvRssTest, LinesCycleAndWrap)
{
    TTheIcon *a = icons.add("a");
    // The format shows a line's address id and its head, which makes n/One out of the first item.
    auto driver = make(feed("news", url("n", "/news"), "<object>a</object>",
                            "<showformat>|I|/|H|</showformat><maxlines>2</maxlines>"));
    TRSSObject *news = driver->FindRSSFeed(QStringLiteral("news"));
    ASSERT_TRUE(news);
    // maxlines 2 keeps two of three items.
    EXPECT_EQ(news->RSSLineList.Count(), 2);
    EXPECT_EQ(a->IconText(), QStringLiteral("n/One"));
    // With two lines kept, the index goes from 0 to 1 and then wraps to 0.
    news->ShowNextLine();
    EXPECT_EQ(a->IconText(), QStringLiteral("n/Two"));
    news->ShowNextLine();
    EXPECT_EQ(a->IconText(), QStringLiteral("n/One"));
    EXPECT_EQ(news->CurrentIndex, 0);
}

TEST_F(DrvRssTest, SlowFeedEndsAsFailedWithinTheTimeOut)
{
    // The reply is held back for 8 s, far beyond the request limit of 500 ms set below.
    http.route("/slow", {200, Rss({"Late"}), 8000});
    limits.get.timeoutMs = 500;
    TTheIcon *s = icons.add("s");
    QElapsedTimer timer;
    timer.start();
    auto driver = make(feed("slow", url("s", "/slow"), "<object>s</object>"));
    // 3 s is also less than the 4 s that creation would wait, so it is the request's own time-out
    // that must end the fetch, not the end of the start wait.
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(s->IconText(), QStringLiteral("Nothing for slow"));
    EXPECT_EQ(driver->FindRSSFeed(QStringLiteral("slow"))->RSSLineList.Count(), 0);
}

TEST_F(DrvRssTest, FetchOutlastingTheStartWaitShowsItsLinesLater)
{
    // 700 ms lies between the two limits: longer than the start wait of 100 ms, shorter than the
    // request limit of 2 s. Creation therefore returns while the fetch goes on, and the fetch
    // still succeeds.
    http.route("/slow", {200, Rss({"Late"}), 700});
    limits.startWaitMs = 100;
    TTheIcon *s = icons.add("s");
    auto driver = make(feed("slow", url("s", "/slow"), "<object>s</object>", "<showtime>3000</showtime>"));
    TRSSObject *slow = driver->FindRSSFeed(QStringLiteral("slow"));
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->Getting());
    // The icon stays blank and does not show the empty text, because the fetch has not failed but
    // only not ended yet.
    EXPECT_EQ(s->IconText(), QString());
    // While fetching the show timer only ticks every second.
    EXPECT_EQ(slow->ShowInterval(), 1000);
    ASSERT_TRUE(PumpUntil([&] { return s->IconText() == QStringLiteral("<b>Late:</b>About Late"); }));
    // Once the fetch has ended, the feed's own show time of 3000 ms applies.
    EXPECT_EQ(slow->ShowInterval(), 3000);
}

TEST_F(DrvRssTest, RefetchWhoseFirstAddressFailsLeavesNoLines)
{
    TTheIcon *a = icons.add("a");
    auto driver = make(feed("news", url("n", "/news"), "<object>a</object>"));
    TRSSObject *news = driver->FindRSSFeed(QStringLiteral("news"));
    ASSERT_EQ(news->RSSLineList.Count(), 3);
    // Replaces the route after the first fetch has filled the feed, so that only the second one
    // fails.
    http.route("/news", {404, "gone"});
    news->FetchFeeds();
    // FetchFeeds only starts the fetch; Getting turns false once it has ended.
    ASSERT_TRUE(PumpUntil([&] { return !news->Getting(); }));
    // The three old lines are dropped and not kept as a fallback.
    EXPECT_EQ(news->RSSLineList.Count(), 0);
    EXPECT_EQ(news->CurrentLine(), nullptr);
    news->ShowNextLine();
    EXPECT_EQ(a->IconText(), QStringLiteral("Nothing for news"));
    // -1 stands for no current line, and stepping on with an empty list must leave it there.
    EXPECT_EQ(news->CurrentIndex, -1);
}

TEST_F(DrvRssTest, CustomIconsJoinAndLeaveAFeed)
{
    // Neither feed names an object, so an icon can only join one through the notices below.
    auto driver = make(feed("news", url("n", "/news"), QString()) + feed("broken", url("x", "/broken"), QString()));
    TRSSObject *news = driver->FindRSSFeed(QStringLiteral("news"));
    TRSSObject *broken = driver->FindRSSFeed(QStringLiteral("broken"));
    TTheIcon *c = icons.add("c", "rss");

    // A create notice names the feed, in any case, and must leave the icon with that feed as its
    // guest object and the feed's current line as its text.
    EXPECT_TRUE(run(*driver, Notice(c, "create", "<feed>NEWS</feed>")));
    EXPECT_EQ(c->GuestObj.data(), news);
    EXPECT_TRUE(news->ContainsObjectID(QStringLiteral("c")));
    EXPECT_EQ(c->IconText(), QStringLiteral("<b>One:</b>About One"));

    // A feed without a line yet: the icon joins it all the same and fails.
    EXPECT_FALSE(run(*driver, Notice(c, "create", "<feed>broken</feed>")));
    // An icon belongs to one feed at a time: joining the second takes it out of the first, even
    // though the command itself was answered False.
    EXPECT_FALSE(news->ContainsObjectID(QStringLiteral("c")));
    EXPECT_TRUE(broken->ContainsObjectID(QStringLiteral("c")));

    // A resize is accepted and changes nothing; only the destroy that follows takes the icon out
    // of its feed.
    EXPECT_TRUE(run(*driver, Notice(c, "resize", nullptr)));
    EXPECT_TRUE(run(*driver, Notice(c, "destroy", nullptr)));
    EXPECT_FALSE(broken->ContainsObjectID(QStringLiteral("c")));

    // Each entry lacks one thing that its notice needs, or names a feed that does not exist, and
    // must be answered False.
    const struct
    {
        const char *what;
        xml::Document data;
    } failing[] = {
        {"no custom", Notice(c, "create", nullptr)},
        {"no feed child", Notice(c, "create", "<other>news</other>")},
        {"unknown feed", Notice(c, "create", "<feed>sports</feed>")},
        {"no icon", Notice(nullptr, "create", "<feed>news</feed>")},
        {"destroy without icon", Notice(nullptr, "destroy", nullptr)},
    };
    for (const auto &f : failing)
        EXPECT_FALSE(run(*driver, f.data)) << f.what;
}

TEST_F(DrvRssTest, FormattedLineGoesIntoAVariable)
{
    auto driver = make(feed("news", url("n", "/news"), QString()) + feed("broken", url("x", "/broken"), QString()));
    // Starts with a pair that is already there, to show that the driver appends its own variable
    // and leaves other entries alone.
    QStringList from{QStringLiteral("%other%")}, to{QStringLiteral("kept")};
    const xml::Document cmd = parse("<data><action>GetFormattedLine</action><feed>news</feed><id>news</id>"
                                    "<showformat>|H| &lt;|A|&gt;</showformat></data>");
    ASSERT_TRUE(driver->ExecuteCmd(QStringLiteral("rss"), xml::Root(cmd), from, to));
    EXPECT_EQ(from, (QStringList{QStringLiteral("%other%"), QStringLiteral("%news%")}));
    // The format's |H| becomes the head and |A| the address. The angle brackets are escaped only
    // for the XML of the command and arrive as plain characters.
    EXPECT_EQ(to.at(1), QStringLiteral("One <http://x.invalid/One>"));

    driver->FindRSSFeed(QStringLiteral("news"))->ShowNextLine();
    ASSERT_TRUE(driver->ExecuteCmd(QStringLiteral("rss"), xml::Root(cmd), from, to));
    // A variable that is already in the list gets its new value in place. A second %news% entry
    // would make the size 3.
    EXPECT_EQ(from.size(), 2);
    EXPECT_EQ(to.at(1), QStringLiteral("Two <http://x.invalid/Two>"));

    // In turn: an unknown feed, an empty variable name, a feed that has no line, and an unknown
    // action. The size check after the loop shows that none of them added a variable.
    for (const char *bad : {"<data><action>getformattedline</action><feed>sports</feed><id>v</id></data>",
                            "<data><action>getformattedline</action><feed>news</feed><id></id></data>",
                            "<data><action>getformattedline</action><feed>broken</feed><id>v</id></data>",
                            "<data><action>unknown</action></data>"}) {
        const xml::Document d = parse(bad);
        EXPECT_FALSE(driver->ExecuteCmd(QStringLiteral("rss"), xml::Root(d), from, to)) << bad;
    }
    EXPECT_EQ(from.size(), 2);
    // Broadcasts succeed and commands without data fail.
    EXPECT_TRUE(driver->ExecuteCmd(QString(), xml::Root(cmd), from, to));
    EXPECT_FALSE(driver->ExecuteCmd(QStringLiteral("rss"), xml::Node(), from, to));
}

TEST_F(DrvRssTest, DescriptionsShowFormattedInIconsAndVariablesGetPlainText)
{
    // The item's markup is escaped for XML, so parsing the feed removes one layer and leaves HTML
    // in the title and the description. The description also carries an image and a script, which
    // must both be missing from the icon's text.
    http.route("/html", {200, "<?xml version=\"1.0\"?><rss><channel><item>"
                              "<title>AT&amp;T says \"hi\" &lt;em&gt;now&lt;/em&gt; Caf&amp;eacute;</title>"
                              "<link>http://x.invalid/?a=1&amp;b=2</link>"
                              "<description>&lt;p&gt;Hello &lt;b&gt;world&lt;/b&gt;"
                              "&lt;img src=&quot;http://127.0.0.1:1/t.gif&quot;&gt;"
                              "&lt;script&gt;x()&lt;/script&gt;&lt;/p&gt;</description></item></channel></rss>"});
    TTheIcon *a = icons.add("a");
    auto driver = make(feed("news", url("n", "/html"), "<object>a</object>"));
    // The title is markup as the description is: its formatting and its
    // references show as such, not as text.
    EXPECT_EQ(a->IconText(),
              QStringLiteral("<b>AT&amp;T says &quot;hi&quot; <em>now</em> Caf&eacute;:</b><p>Hello <b>world</b></p>"));

    QStringList from, to;
    const xml::Document cmd = parse("<data><action>getformattedline</action><feed>news</feed><id>v</id>"
                                    "<showformat>|H| |A|</showformat></data>");
    ASSERT_TRUE(driver->ExecuteCmd(QStringLiteral("rss"), xml::Root(cmd), from, to));
    // The variable gets the text as it stands after XML parsing: the ampersands and quotes are
    // plain characters, and the em tags and the named reference stay as they are written. The icon
    // above has the same ampersand escaped, because its text is markup.
    EXPECT_EQ(to, QStringList{QStringLiteral("AT&T says \"hi\" <em>now</em> Caf&eacute; http://x.invalid/?a=1&b=2")});
}

// A line comes from outside: it goes into the variable masked, so that a
// variable's name in it stays text in every command it reaches.
TEST_F(DrvRssTest, AFormattedLineIsTextFromOutside)
{
    // The title holds both a lone percent sign and something that looks like a variable, so the
    // two kinds are covered at once.
    http.route("/names", {200, Rss({"50% off %pin%"})});
    auto driver = make(feed("names", url("n", "/names"), QString()));
    QStringList from, to;
    const xml::Document cmd = parse("<data><action>getformattedline</action><feed>names</feed><id>v</id>"
                                    "<showformat>|H|</showformat></data>");
    ASSERT_TRUE(driver->ExecuteCmd(QStringLiteral("rss"), xml::Root(cmd), from, to));
    ASSERT_EQ(to.size(), 1);
    // With no percent sign left in the value, a later replacement cannot find %pin% in it.
    // Unmasking must bring back the exact title, so nothing is lost.
    EXPECT_FALSE(to[0].contains(u'%')) << qPrintable(to[0]);
    EXPECT_EQ(UnmaskPercentSigns(to[0]), QStringLiteral("50% off %pin%"));
}

TEST_F(DrvRssTest, DumpWritesEveryFeedsLines)
{
    http.route("/odd", {200, QStringLiteral("<rss><channel><item><title>Grüße &amp;amp; &lt;tags&gt;</title>"
                                            "<link>http://x.invalid/?a=1&amp;b=2</link></item></channel></rss>").toUtf8()});
    auto driver = make(feed("odd", url("o", "/odd"), QString()) + feed("broken", url("x", "/broken"), QString()));
    ScratchDir dir;
    // The dump is written to the current directory, so the test moves into a scratch directory for
    // the call.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const bool written = driver->WriteDump();
    // Moves back before the result is checked: a failing ASSERT returns at once and would leave
    // the later tests in the scratch directory.
    QDir::setCurrent(before);
    ASSERT_TRUE(written);

    QFile file(dir.file(QStringLiteral("rssdump.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    xml::Document doc;
    ASSERT_TRUE(xml::Parse(doc, bytes.toStdString()));
    const xml::Node root = xml::Root(doc);
    EXPECT_TRUE(xml::NameIs(root, "feeddump"));
    // The feeds follow in the order of the configuration, so `odd` comes first and `broken` is its
    // sibling.
    const xml::Node odd = root.first_child();
    EXPECT_EQ(xml::AttributeText(odd, "id"), QStringLiteral("odd"));
    const xml::Node line = xml::Child(odd, "line");
    EXPECT_EQ(xml::ReadString(line, "head"), QStringLiteral("Grüße & <tags>"));
    EXPECT_EQ(xml::ReadString(line, "addr"), QStringLiteral("http://x.invalid/?a=1&b=2"));
    EXPECT_EQ(xml::ReadString(line, "fdid"), QStringLiteral("o"));
    EXPECT_EQ(xml::AttributeText(odd.next_sibling(), "id"), QStringLiteral("broken"));
    // A feed without lines still gets its element, with no line in it.
    EXPECT_FALSE(xml::Child(odd.next_sibling(), "line"));
}

TEST_F(DrvRssTest, OnlyWebAddressesAreFetched)
{
    ScratchDir dir;
    // The file exists and holds a valid feed, so the empty text below can only mean that its
    // address was not fetched.
    const QString local = dir.write(QStringLiteral("feed.xml"), Rss({"Local"}));
    TTheIcon *f = icons.add("f");
    auto driver = make(QStringLiteral("<feed id=\"file\"><url>file://%1</url><object>f</object>"
                                      "<emptytext>none</emptytext><showtime>0</showtime></feed>").arg(local));
    EXPECT_EQ(f->IconText(), QStringLiteral("none"));
}
