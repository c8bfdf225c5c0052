// News lines from feed documents: cleaning and decoding of their texts, the
// markup that icons show, the line format, the declared encodings and the
// three kinds of feed.
#include "intdrivers/news/feedencoding.h"
#include "intdrivers/news/feedmarkup.h"
#include "intdrivers/news/feedparser.h"
#include "intdrivers/news/feedtext.h"
#include "intdrivers/news/rsslines.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

QByteArray Fixture(const QString &name)
{
    QFile f(test::sourceDir() + QStringLiteral("/tests/intdrivers/feeds/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

QByteArray RssWithItems(int count, const QString &prefix)
{
    QByteArray doc = "<rss><channel>";
    for (int i = 1; i <= count; ++i)
        doc += QStringLiteral("<item><title>%1 %2</title></item>").arg(prefix).arg(i).toUtf8();
    return doc + "</channel></rss>";
}

} // namespace

TEST(FeedText, DecodeEntities)
{
    const struct
    {
        QString in, out;
    } cases[] = {
        {"Tom &amp;amp; Jerry", "Tom & Jerry"},
        {"&LT;b&Gt; &apos;x&apos; &QUOT;y&quot;", "<b> 'x' \"y\""},
        {"&#65;|&#x41;|&#X41;|&#$41;|&#0x41;|&#+65;", "A|A|A|A|A|A"},
        // The unit is the number modulo 65536.
        {"&#65601;", "A"},
        // A reference that is no number stays; decoding goes on after it.
        {"&#zz;&#66;", "&#zz;B"},
        {"&#;&#66;", "&#;B"},
        // An "&#" without a later ";" ends decoding.
        {"&#66 and &#67", "&#66 and &#67"},
        {"&#66;&#67", "B&#67"},
        // Every occurrence of one reference goes at once, and a reference
        // that a replacement forms is decoded too.
        {"&#38;#66;", "B"},
        {"&#65;&#x&#65;;", "A\n"},
        // Beyond 32 bits a text is no number.
        {"&#99999999999;", "&#99999999999;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeEntities(c.in), c.out) << c.in.toStdString();
}

TEST(FeedText, CleanTextMakesOneLineWithSingleBlanks)
{
    EXPECT_EQ(CleanText(QStringLiteral("  First   line\r\nof the \t story=\ncontinued  ")),
              QStringLiteral("First line of the \t storycontinued"));
    // "&lt;" is decoded before "&amp;", so an escaped reference stays one.
    EXPECT_EQ(CleanText(QStringLiteral("a &amp;lt; b")), QStringLiteral("a &lt; b"));
}

TEST(FeedText, ManyDifferentReferencesDecodeInBoundedTime)
{
    // A hostile feed: a long text of references that are all different.
    QString text;
    for (int i = 0; i < 40000; ++i)
        text += QStringLiteral("&#%1;").arg(100000 + i);
    const QString out = DecodeEntities(text);
    ASSERT_EQ(out.size(), 40000);
    EXPECT_EQ(out.at(0), QChar(char16_t(100000 % 65536)));
    EXPECT_EQ(out.back(), QChar(char16_t((100000 + 39999) % 65536)));
}

TEST(FeedText, VariablesGetThePlainLineAndIconsGetMarkup)
{
    const TRSSLine line{QStringLiteral("AT&T says \"hi\" <em>now</em> Caf&eacute;"), QStringLiteral("<p>a & b</p><img src=x>"),
                        QStringLiteral("http://x.invalid/?a=1&b=2"), QStringLiteral("id\"1")};
    // A variable is text for speech, addresses and other commands.
    EXPECT_EQ(FormatLine(QStringLiteral("|h| |a| |I|"), line),
              QStringLiteral("AT&T says \"hi\" <em>now</em> Caf&eacute; http://x.invalid/?a=1&b=2 id\"1"));
    EXPECT_EQ(FormatLine(QStringLiteral("|C|"), line), line.Content);
    // An icon's text is markup: the format stays, address and id are
    // escaped, and title and content keep their text formatting and
    // references only (escaped once, as the title of a feed is markup).
    EXPECT_EQ(FormatIconLine(QStringLiteral("<b>|h|:</b>|C| |a| |I|"), line),
              QStringLiteral("<b>AT&amp;T says &quot;hi&quot; <em>now</em> Caf&eacute;:</b><p>a &amp; b</p> "
                             "http://x.invalid/?a=1&amp;b=2 id&quot;1"));
    for (const QString &format : {QString(), QStringLiteral("plain")}) {
        EXPECT_EQ(FormatLine(format, line), format);
        EXPECT_EQ(FormatIconLine(format, line), format);
    }
}

TEST(FeedMarkup, KeepsTheTextFormattingAndDropsTheRest)
{
    const struct
    {
        const char *what;
        QString in, out;
    } cases[] = {
        {"formatting", "<p>Hello <b>world</b></p><strong>s</strong> <em>e</em> <i>i</i>",
         "<p>Hello <b>world</b></p><strong>s</strong> <em>e</em> <i>i</i>"},
        {"letter case, attributes, self-closing", "<P CLASS=x style='color:red' onclick=\"f()\">One<BR/>two</P >",
         "<p>One<br>two</p>"},
        {"lists and their items", "<ul><li>a<li>b</ul><OL><li>c</li></ol>",
         "<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>"},
        {"a paragraph ends the one open", "<p>a<b>b<p>c", "<p>a<b>b</b></p><p>c</p>"},
        {"misnested and unclosed", "<b><i>x</b>y</i></p><p>open", "<b><i>x</i></b>y<p>open</p>"},
        {"pictures", "x<img src=\"http://127.0.0.1:1/t.gif\" onerror=\"alert(1)\" alt=\"a>b\">y", "xy"},
        {"links keep their text", "<a href=\"javascript:alert(1)\">read <em>more</em></a>", "read <em>more</em>"},
        {"styles, scripts and frames", "<style>p{}</style><script>w(\"<p>\")</script><iframe src=x>f</iframe>"
                                       "<svg><text>s</text></svg><SCRIPT>a</scriptx>b</SCRIPT >text",
         "text"},
        {"comments and declarations", "a<!-- <b>no</b> -->b<!DOCTYPE html><?x?></>c<!---->d", "abcd"},
        {"blocks stay apart", "<div>a</div><h1>b</h1><table><tr><td>c</td></tr></table>", "a b c "},
        {"text", "AT&T \"q\" 1 < 2 > 0 <3 &eacute; &#233; &#xE9; &bogus &#; &#x;",
         "AT&amp;T &quot;q&quot; 1 &lt; 2 &gt; 0 &lt;3 &eacute; &#233; &#xE9; &amp;bogus &amp;#; &amp;#x;"},
        {"an unterminated tag ends the text", "text<img src=\"x>", "text"},
        {"an unterminated comment ends the text", "text<!-- <b>", "text"},
        {"a script without end drops the rest", "a<script>b<p>c", "a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FeedMarkupToHtml(c.in), c.out) << c.what;

    // Nesting stops at 8 levels.
    const QString deep = QStringLiteral("<b>").repeated(100) + u'x';
    EXPECT_EQ(FeedMarkupToHtml(deep), QStringLiteral("<b>").repeated(8) + u'x' + QStringLiteral("</b>").repeated(8));
}

// An icon shows a few lines: a description of a megabyte is cut to what it
// can show, with its open elements closed and the cut marked.
TEST(FeedMarkup, ALongTextIsCutWhereAnIconCouldNoLongerShowIt)
{
    const QString ellipsis(QChar(0x2026));
    EXPECT_EQ(FeedMarkupToHtml(QStringLiteral("<p>abc <b>defgh</b></p>"), 11),
              QStringLiteral("<p>abc <b>d") + ellipsis + QStringLiteral("</b></p>"));
    EXPECT_EQ(FeedMarkupToHtml(QStringLiteral("short"), 9), QStringLiteral("short"));
    const QString huge = QStringLiteral("<ul><li>word ").repeated(200000);
    const QString cut = FeedMarkupToHtml(huge, 4000);
    EXPECT_LT(cut.size(), 4100);
    EXPECT_TRUE(cut.endsWith(ellipsis + QStringLiteral("</li></ul>").repeated(4))) << cut.right(80).toStdString();
    const TRSSLine line{huge, huge, QString(), QString()};
    EXPECT_LT(FormatIconLine(QStringLiteral("|H||C|"), line).size(), 8200);
}

TEST(FeedEncoding, Table)
{
    const struct
    {
        const char *name;
        int codePage;
    } cases[] = {
        {"utf-8", 65001}, {"UTF-8", 65001}, {"iso-8859-1", 28591}, {"Windows-1252", 1252},
        // The second entry of a name is ignored.
        {"iso-2022-jp", 50220}, {"BCON V4", 709}, {"x-unknown", -1}, {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CodePageOf(QString::fromLatin1(c.name)), c.codePage) << c.name;
}

TEST(FeedEncoding, DocumentsAreDecodedByTheirDeclaration)
{
    const QString title = QStringLiteral("Grüße");
    const struct
    {
        const char *what;
        QByteArray document;
        bool ok;
        QString title;
    } cases[] = {
        {"latin-1", QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><item><title>Gr\xFC\xDF" "e</title></item></channel></rss>"),
         true, title},
        {"windows-1251", QByteArray("<?xml version='1.0' encoding='windows-1251'?><rss><channel><item><title>\xCC\xE8\xF0</title></item></channel></rss>"),
         true, QStringLiteral("Мир")},
        {"utf-8", QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><channel><item><title>%1</title></item></channel></rss>").arg(title).toUtf8(),
         true, title},
        {"undeclared", QStringLiteral("<rss><channel><item><title>%1</title></item></channel></rss>").arg(title).toUtf8(),
         true, title},
        // A name outside the table leaves the text as it is.
        {"unknown name", QStringLiteral("<?xml version=\"1.0\" encoding=\"x-klingon\"?><rss><channel><item><title>%1</title></item></channel></rss>").arg(title).toUtf8(),
         true, title},
        // A code page of the table that this system cannot convert.
        {"no converter", QByteArray("<?xml version=\"1.0\" encoding=\"x-iscii-de\"?><rss><channel><item><title>x</title></item></channel></rss>"),
         false, QString()},
    };
    for (const auto &c : cases) {
        TRSSLineList lines;
        EXPECT_EQ(ReadFeedDocument(c.document, QStringLiteral("a"), lines, 100), c.ok) << c.what;
        if (c.ok) {
            ASSERT_EQ(lines.Count(), 1) << c.what;
            EXPECT_EQ(lines.At(0).Header, c.title) << c.what;
        }
    }
}

// Bytes that the declared character set does not have read as U+FFFD and
// take no longer than bytes that it has: a hostile feed of them is read as
// fast as a good one.
TEST(FeedEncoding, UnreadableBytesCostNoMoreThanReadableOnes)
{
    const struct
    {
        const char *encoding;
        QByteArray unreadable;
    } cases[] = {
        {"us-ascii", QByteArray("\x80\xAA\xFF")},
        {"shift_jis", QByteArray("\x80\xA0\xFD\xFE\xFF")},
    };
    constexpr qsizetype kSize = 3 << 20;
    for (const auto &c : cases) {
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"" + QByteArray(c.encoding) + "\"?>";
        const QByteArray good = head + QByteArray(kSize, 'a');
        const QByteArray bad = head + c.unreadable.repeated(kSize / c.unreadable.size());
        QElapsedTimer clock;
        QByteArray utf8;
        clock.start();
        ASSERT_TRUE(DecodeFeedDocument(good, utf8)) << c.encoding;
        const qint64 goodMs = clock.restart();
        ASSERT_TRUE(DecodeFeedDocument(bad, utf8)) << c.encoding;
        const qint64 badMs = clock.elapsed();
        EXPECT_EQ(utf8.count("\xEF\xBF\xBD"), bad.size() - head.size()) << c.encoding;
        EXPECT_LT(badMs, 4 * goodMs + 300) << c.encoding;
        std::printf("%s: 3 MB readable %lld ms, unreadable %lld ms\n", c.encoding, goodMs, badMs);
    }
    // Once they are many, unreadable bytes of a multi-byte set leave its
    // ASCII as it is.
    QByteArray mixed = "<?xml version=\"1.0\" encoding=\"shift_jis\"?>";
    mixed += QByteArray("\xFF").repeated(1000) + "<rss/>";
    QByteArray utf8;
    ASSERT_TRUE(DecodeFeedDocument(mixed, utf8));
    EXPECT_TRUE(utf8.endsWith("\xEF\xBF\xBD<rss/>"));
}

TEST(FeedEncoding, Utf16WithByteOrderMark)
{
    const QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?><rss><channel><item><title>Grüße</title></item></channel></rss>");
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(doc.utf16()), doc.size() * 2);
    TRSSLineList lines;
    ASSERT_TRUE(ReadFeedDocument(bytes, QString(), lines, 10));
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines.At(0).Header, QStringLiteral("Grüße"));
}

TEST(FeedDocument, Rss2)
{
    TRSSLineList lines;
    ASSERT_TRUE(ReadFeedDocument(Fixture(QStringLiteral("rss2.xml")), QStringLiteral("town"), lines, 100));
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines.At(0).Header, QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(lines.At(0).Content, QStringLiteral("First line of the storycontinued"));
    // The link is taken as it stands, without cleaning.
    EXPECT_EQ(lines.At(0).Address, QStringLiteral("http://example.invalid/a?x=1&y=2"));
    EXPECT_EQ(lines.At(0).ID, QStringLiteral("town"));
    EXPECT_EQ(lines.At(1).Header, QStringLiteral("AA <b>"));
    // An item without title and description makes no line.
    EXPECT_EQ(lines.At(2).Header, QStringLiteral("Third"));
    EXPECT_EQ(lines.At(2).Content, QString());
}

TEST(FeedDocument, KindsAndFailures)
{
    TRSSLineList lines;
    EXPECT_FALSE(ReadFeedDocument(Fixture(QStringLiteral("rss2_nochannel.xml")), QString(), lines, 100));
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_FALSE(ReadFeedDocument("<html><body/></html>", QString(), lines, 100));
    EXPECT_FALSE(ReadFeedDocument("<rss><channel><item><title>cut", QString(), lines, 100));
    EXPECT_FALSE(ReadFeedDocument(QByteArray(), QString(), lines, 100));
    EXPECT_EQ(lines.Count(), 0);

    ASSERT_TRUE(ReadFeedDocument(Fixture(QStringLiteral("atom.xml")), QStringLiteral("at"), lines, 100));
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.At(0).Address, QStringLiteral("http://example.invalid/one"));
    EXPECT_EQ(lines.At(0).Content, QStringLiteral("One summary"));
    EXPECT_EQ(lines.At(1).Address, QString());

    lines.Clear();
    ASSERT_TRUE(ReadFeedDocument(Fixture(QStringLiteral("rdf.xml")), QStringLiteral("r"), lines, 100));
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.At(1).Header, QStringLiteral("RDF two"));
    EXPECT_EQ(lines.At(1).Address, QStringLiteral("http://example.invalid/r2"));
    EXPECT_EQ(lines.At(1).Content, QStringLiteral("Second RDF item"));
}

TEST(FeedDocument, MaxLinesStillTakesTheFirstLineOfALaterAddress)
{
    TRSSLineList lines;
    ASSERT_TRUE(ReadFeedDocument(RssWithItems(10, QStringLiteral("first")), QStringLiteral("1"), lines, 5));
    ASSERT_TRUE(ReadFeedDocument(RssWithItems(10, QStringLiteral("second")), QStringLiteral("2"), lines, 5));
    ASSERT_EQ(lines.Count(), 6);
    EXPECT_EQ(lines.At(4).Header, QStringLiteral("first 5"));
    EXPECT_EQ(lines.At(5).Header, QStringLiteral("second 1"));
    EXPECT_EQ(lines.At(5).ID, QStringLiteral("2"));
}
