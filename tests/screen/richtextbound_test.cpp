// What a label lays out of a rich text: texts within the bounds stay as
// they are, longer ones are cut, deeply nested tables become plain text.
#include "screen/richtextbound.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTextDocument>

using namespace korvel;

namespace {

QString tables(int depth)
{
    return QStringLiteral("<table><tr><td>").repeated(depth) + QStringLiteral("deep")
           + QStringLiteral("</td></tr></table>").repeated(depth);
}

} // namespace

TEST(RichTextBound, TextsWithinTheBoundsStayAsTheyAre)
{
    for (const QString &text : {QString(), QStringLiteral("plain words"),
                                QStringLiteral("<p><b>Bold</b> <font color=\"red\">red</font></p>"),
                                tables(kMaxLabelFrameDepth), QString(kMaxLabelTextLength, u'x')})
        EXPECT_EQ(BoundedLabelText(text), text) << qPrintable(text.left(80));
}

TEST(RichTextBound, ALongTextIsCutWithAnEllipsis)
{
    const QString bounded = BoundedLabelText(QStringLiteral("word ").repeated(120000));
    EXPECT_EQ(bounded.size(), kMaxLabelTextLength + 1);
    EXPECT_TRUE(bounded.endsWith(QChar(0x2026)));
}

TEST(RichTextBound, TablesNestedDeepBecomePlainText)
{
    for (int depth : {kMaxLabelFrameDepth + 1, 30}) {
        const QString bounded = BoundedLabelText(tables(depth));
        EXPECT_FALSE(bounded.contains(QLatin1String("<table"))) << depth;
        EXPECT_TRUE(bounded.contains(QLatin1String("deep"))) << depth;
    }
    // Cut first, then flattened: the text's own markup stays text.
    EXPECT_FALSE(BoundedLabelText(tables(3000)).contains(QLatin1String("<table")));
    EXPECT_TRUE(BoundedLabelText(QStringLiteral("<b>a &lt; b</b>") + tables(10)).startsWith(QStringLiteral("a &lt; b")));
}

// Other elements nested as deep as the length allows lay out in bounded
// time: lists, quotes, blocks and inline formats.
TEST(RichTextBound, OtherDeepNestingLaysOutQuickly)
{
    for (const auto &[open, close] : {std::pair{"<ul><li>", "</li></ul>"}, std::pair{"<blockquote>", "</blockquote>"},
                                      std::pair{"<div>", "</div>"}, std::pair{"<b><i>", "</i></b>"}}) {
        const QString html = QString::fromLatin1(open).repeated(5000) + QStringLiteral("deep")
                             + QString::fromLatin1(close).repeated(5000);
        QElapsedTimer clock;
        clock.start();
        QTextDocument document;
        document.setHtml(BoundedLabelText(html));
        document.setTextWidth(300);
        EXPECT_GT(document.size().height(), 0) << open;
        EXPECT_LT(clock.elapsed(), 5000) << open;
    }
}
